// The answers of the follow-up AWS CLI calls (caller identity, authorization
// details, decoded authorization message, policy simulation) through the
// pure readers the calls use, then into a diagnosis and both reports. The
// input is one answer; a copy with credentials planted in its strings must
// leave no credential in the reports.
#include "aws/authorization_details.h"
#include "aws/cli_answer.h"
#include "aws/error_parser.h"
#include "aws/simulation.h"
#include "fuzz_support.h"
#include "model/arn.h"
#include "model/assemble.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace {

using nlohmann::json;

const aws::CliAnswerTexts texts{"call failed: ", "too long", "exit failed", "unreadable"};

// Inserts `piece` into every string of `value` the hash picks; strings that
// hold a JSON document (a decoded authorization message) are planted inside.
void plant_strings(json& value, std::uint64_t& state, fuzz::Secrets& secrets, int depth = 0)
{
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    json inner = depth < 4 ? json::parse(text, nullptr, false) : json(json::value_t::discarded);
    if (!inner.is_discarded() && inner.is_structured()) {
      plant_strings(inner, state, secrets, depth + 1);
      value = inner.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
    value = fuzz::plant(text, secrets);
    return;
  }
  if (value.is_structured()) {
    for (auto& [key, member] : value.items()) {
      (void)key;
      plant_strings(member, state, secrets, depth);
    }
  }
}

model::Diagnosis read_answer(const std::string& stdout_text, bool success, bool truncated)
{
  runner::AwsCliOutput output;
  output.standard_output = stdout_text;
  output.success = success;
  output.truncated = truncated;
  const util::Result<runner::AwsCliOutput> call(std::move(output));
  util::Result<json> answer = aws::json_answer(call, texts);

  std::optional<model::CallerIdentity> identity;
  std::vector<model::AuthorizationFinding> findings;
  std::vector<std::string> notes;
  if (!answer) {
    notes.push_back(answer.error());
    return model::assemble_diagnosis(1, model::FailureKind::authorization, identity, std::nullopt, findings, notes,
                                     std::nullopt);
  }
  // Caller identity: the ARN, read as a principal.
  if (const std::optional<std::string> arn = aws::find_string_field(*answer, {"Arn", "arn"})) {
    identity = model::parse_principal_arn(*arn);
    if (!identity) {
      notes.push_back("unrecognized: " + *arn);
    }
  }
  // Decoded authorization message: a JSON document inside a string.
  if (const auto decoded = aws::find_string_field(*answer, {"DecodedMessage", "decodedMessage"})) {
    const json document = aws::read_json_document(*decoded);
    if (!document.is_discarded()) {
      findings.push_back(aws::finding_from_decoded_message(document));
    }
  }
  // Authorization details: the members the reader picks out of each evaluation.
  if (answer->is_object() && answer->contains("evaluations") && (*answer)["evaluations"].is_array()) {
    for (const json& evaluation : (*answer)["evaluations"]) {
      model::AuthorizationFinding finding;
      finding.action = aws::string_member(evaluation, "action");
      finding.resource = aws::string_member(evaluation, "resource");
      finding.policy = aws::find_string_field(evaluation, {"uri"});
      findings.push_back(finding);
    }
  }
  // Policy simulation: one finding per result.
  if (answer->is_object() && answer->contains("EvaluationResults") && (*answer)["EvaluationResults"].is_array()) {
    for (const json& result : (*answer)["EvaluationResults"]) {
      if (auto finding = aws::finding_from_simulation_result(result, "s3:GetObject", "*")) {
        fuzz::check(finding->action.has_value() && finding->resource.has_value(),
                    "a simulated finding without action or resource", result.dump());
        findings.push_back(std::move(*finding));
      }
    }
  }
  return model::assemble_diagnosis(1, model::FailureKind::authorization, std::move(identity), std::nullopt,
                                   std::move(findings), std::move(notes), std::nullopt);
}

// Erases every copy of `part` from `text`.
std::string without(std::string text, const std::string& part)
{
  for (std::size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

void check_reports(const model::Diagnosis& diagnosis, const fuzz::Secrets& secrets, bool check_secrets)
{
  // The account of an identity is shown as AWS wrote it, never masked: the
  // twelve digits of every real answer. An answer that puts anything else
  // there is judged without it.
  std::string account;
  if (diagnosis.identity &&
      diagnosis.identity->account_id.find_first_not_of("0123456789") != std::string::npos) {
    account = diagnosis.identity->account_id;
  }
  if (fuzz::holds_any(account, secrets)) {
    check_secrets = false;
  }
  const std::string text = without(report::render_text_report(diagnosis, report::Verbosity::verbose), account);
  fuzz::check_plain_text(text, "text report holds a control character or invalid UTF-8");
  const std::string json_text = report::render_diagnosis_json(diagnosis);
  fuzz::check_json(json_text, "JSON report does not read back as one JSON object");
  if (check_secrets) {
    fuzz::check_no_secret(text, secrets, "a planted credential reached the text report");
    fuzz::check_no_secret(json_text, secrets, "a planted credential reached the JSON report");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  // The first byte: the call's exit status and whether its output overflowed.
  const bool success = (data[0] & 1) == 0;
  const bool truncated = (data[0] & 2) != 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::Secrets secrets = fuzz::make_secrets(input);

  check_reports(read_answer(input, success, truncated), secrets, false);

  json parsed = json::parse(input, nullptr, false);
  if (!parsed.is_discarded() && !fuzz::holds_any(input, secrets)) {
    std::uint64_t state = fuzz::hash(input);
    plant_strings(parsed, state, secrets);
    check_reports(read_answer(parsed.dump(-1, ' ', false, json::error_handler_t::replace), success, truncated), secrets, true);
  }
  return 0;
}
