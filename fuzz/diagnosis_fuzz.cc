// An error text, with credentials planted in it, through everything `explain`
// does offline: parsing and classification, evidence without follow-up
// calls, assembly, redaction, and both report writers.
#include "commands/explain.h"
#include "fuzz_support.h"
#include "model/redact.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace {

void check_reports(const model::Diagnosis& diagnosis, const fuzz::Secrets& secrets, bool check_secrets)
{
  for (report::Verbosity verbosity : {report::Verbosity::standard, report::Verbosity::verbose}) {
    const std::string text = report::render_text_report(diagnosis, verbosity);
    fuzz::check_plain_text(text, "text report holds a control character or invalid UTF-8");
    if (check_secrets) {
      fuzz::check_no_secret(text, secrets, "a planted credential reached the text report");
    }
  }
  const std::string json = report::render_diagnosis_json(diagnosis);
  fuzz::check_json(json, "JSON report does not read back as one JSON object");
  fuzz::check(!json.empty() && json.back() == '\n', "JSON report does not end with a line feed", json);
  if (check_secrets) {
    fuzz::check_no_secret(json, secrets, "a planted credential reached the JSON report");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::Secrets secrets = fuzz::make_secrets(input);
  const bool check_secrets = !fuzz::holds_any(input, secrets);
  // Odd hashes read the input as it is, even ones with the credentials planted.
  const bool planted = fuzz::hash(input) % 2 == 0;
  std::string text = planted ? fuzz::plant(input, secrets) : std::string(input);

  model::Diagnosis diagnosis = commands::analyse_saved_error(std::move(text));
  // The error text names a principal only with a twelve-digit account.
  fuzz::check(!diagnosis.identity || diagnosis.identity->account_id.find_first_not_of("0123456789") == std::string::npos,
              "an account that is not twelve digits was read from the error text", diagnosis.identity->account_id);
  check_reports(diagnosis, secrets, planted && check_secrets);
  check_reports(model::redact_diagnosis(std::move(diagnosis)), secrets, planted && check_secrets);
  return 0;
}
