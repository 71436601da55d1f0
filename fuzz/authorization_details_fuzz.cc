// The request authorization details in their checks shape and an evaluated
// policy document, through the readers the follow-up uses, then into a
// diagnosis, its redacted form and both reports. The input is one answer,
// read both as the details and as the document of the policy that decided;
// a copy with credentials planted in its strings must leave no credential
// in the reports.
#include "aws/authorization_details.h"
#include "aws/error_parser.h"
#include "fuzz_support.h"
#include "model/assemble.h"
#include "model/redact.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace {

using nlohmann::json;

void plant_strings(json& value, fuzz::Secrets& secrets)
{
  if (value.is_string()) {
    value = fuzz::plant(value.get<std::string>(), secrets);
    return;
  }
  if (value.is_structured()) {
    for (auto& [key, member] : value.items()) {
      (void)key;
      plant_strings(member, secrets);
    }
  }
}

model::Diagnosis read_answer(const json& answer)
{
  std::vector<model::AuthorizationFinding> findings = aws::findings_from_authorization_details(answer);
  const json* document = answer.is_object() && answer.contains("policyDocument") ? &answer["policyDocument"] : &answer;
  for (model::AuthorizationFinding& finding : findings) {
    if (finding.evidence_source != model::EvidenceSource::request_authorization_details) {
      fuzz::check(false, "a details finding of another source",
                  answer.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (finding.policy) {
      finding.evaluated_statements = aws::evaluated_statements(*document, finding.statement_ids);
    }
  }
  return model::assemble_diagnosis(254, model::FailureKind::authorization, std::nullopt, std::nullopt,
                                   std::move(findings), {}, std::nullopt);
}

void check_reports(const model::Diagnosis& diagnosis, const fuzz::Secrets& secrets, bool check_secrets)
{
  for (const model::Diagnosis& d : {diagnosis, model::redact_diagnosis(diagnosis)}) {
    const std::string text = report::render_text_report(d, report::Verbosity::verbose);
    fuzz::check_plain_text(text, "text report holds a control character or invalid UTF-8");
    const std::string json_text = report::render_diagnosis_json(d);
    fuzz::check_json(json_text, "JSON report does not read back as one JSON object");
    if (check_secrets) {
      fuzz::check_no_secret(text, secrets, "a planted credential reached the text report");
      fuzz::check_no_secret(json_text, secrets, "a planted credential reached the JSON report");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::Secrets secrets = fuzz::make_secrets(input);
  json answer = aws::read_json_document(input);
  if (answer.is_discarded()) {
    return 0;
  }
  check_reports(read_answer(answer), secrets, false);
  if (!fuzz::holds_any(input, secrets)) {
    plant_strings(answer, secrets);
    check_reports(read_answer(answer), secrets, true);
  }
  return 0;
}
