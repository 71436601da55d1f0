#include "commands/diagnosis_steps.h"

#include "aws/error_parser.h"
#include "aws/evidence.h"
#include "model/arn.h"
#include "model/mask.h"
#include "model/redact.h"
#include "permissions/policy_check.h"
#include "report/json_report.h"
#include "report/json_writer.h"
#include "report/markdown_report.h"
#include "report/text_report.h"
#include "util/output.h"
#include "util/sink.h"

#include <chrono>

namespace commands {

ErrorReading read_error_text(std::string text)
{
  ErrorReading reading;
  reading.parsed =
    aws::parse_error_text(model::mask_credential_values(std::move(text)), aws::Encoding::valid_utf8);
  if (!reading.parsed) {
    return reading;
  }
  reading.kind = reading.parsed->failure_kind;
  if (reading.parsed->principal_arn) {
    reading.identity = model::parse_principal_arn(*reading.parsed->principal_arn);
  }
  if (auto others = model::other_denials_note(*reading.parsed)) {
    reading.notes.push_back(std::move(*others));
  }
  return reading;
}

std::vector<model::AuthorizationFinding> offline_findings(ErrorReading& reading)
{
  if (!reading.parsed || reading.kind != model::FailureKind::authorization) {
    return {};
  }
  // The evidence notes are not kept: they speak of calls not made.
  const runner::AwsCliContext no_context;
  return aws::collect_authorization_evidence(no_context, *reading.parsed, reading.identity, nullptr).findings;
}

void check_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t diagnostic_timeout)
{
  permissions::check_candidate_policies(diagnosis.remediation, std::chrono::seconds(diagnostic_timeout <= 1 ? 1 : 2),
                                        diagnosis.notes);
}

namespace {

bool finished(util::FdSink& out)
{
  if (util::Status written = out.finish(); !written) {
    if (!util::reader_has_gone(written.os_error())) {
      util::print_error("could not write diagnostic: " + written.error());
    }
    return false;
  }
  return true;
}

} // namespace

bool write_diagnosis(model::Diagnosis diagnosis, const ReportLayout& layout, int fd)
{
  if (layout.redact) {
    diagnosis = model::redact_diagnosis(std::move(diagnosis));
  }
  util::FdSink out(fd);
  if (layout.json) {
    report::write_diagnosis_json(diagnosis, out);
  } else if (layout.markdown) {
    report::write_markdown_report(diagnosis, out);
  } else {
    report::write_text_report(diagnosis, layout.verbose ? report::Verbosity::verbose : report::Verbosity::standard,
                              layout.colour ? report::Colour::on : report::Colour::off, out);
  }
  return finished(out);
}

PolicyOutput write_policy_only(model::Diagnosis diagnosis, bool redact, int fd)
{
  if (redact) {
    diagnosis = model::redact_diagnosis(std::move(diagnosis));
  }
  const std::optional<model::CandidatePolicy> policy = report::combined_candidate_policy(diagnosis);
  if (!policy) {
    util::print_error("no candidate policy: deniscope proposes one only for a missing identity-policy Allow of one "
                      "action on one resource");
    return PolicyOutput::no_candidate;
  }
  util::FdSink out(fd);
  report::JsonWriter json(out);
  report::write_candidate_policy(json, *policy);
  json.finish();
  return finished(out) ? PolicyOutput::written : PolicyOutput::not_written;
}

} // namespace commands
