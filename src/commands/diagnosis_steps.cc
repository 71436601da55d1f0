#include "commands/diagnosis_steps.h"

#include "aws/caller_identity.h"
#include "aws/error_parser.h"
#include "aws/evidence.h"
#include "aws/follow_up.h"
#include "aws/simulation.h"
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
#include "util/status_line.h"
#include "util/text.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

namespace commands {

ErrorReading read_error_text(std::string text)
{
  ErrorReading reading;
  reading.parsed =
    aws::parse_error_text(model::mask_credential_values(util::decode_utf16_if_any(std::move(text))),
                          aws::Encoding::valid_utf8);
  if (!reading.parsed) {
    return reading;
  }
  reading.kind = reading.parsed->failure_kind;
  if (reading.parsed->principal_arn) {
    reading.identity = model::parse_principal_arn(*reading.parsed->principal_arn);
    // A redacted or short account stays in the ARN, never in `identity`.
    if (reading.identity) {
      if (auto unusable = model::unusable_account_note(*reading.identity)) {
        reading.identity->account_id.clear();
        reading.notes.push_back(std::move(*unusable));
      }
    }
  }
  // A CloudTrail event tells who issued the session and which endpoint the request came through.
  if (reading.parsed->session_issuer_arn) {
    reading.notes.push_back("The session was issued by " + *reading.parsed->session_issuer_arn +
                            ": that role's policies are the identity policies that applied.");
  }
  if (reading.parsed->vpc_endpoint_id) {
    reading.notes.push_back("The request came through VPC endpoint " + *reading.parsed->vpc_endpoint_id +
                            ": its endpoint policy was evaluated too.");
  }
  if (auto others = model::other_denials_note(*reading.parsed)) {
    reading.notes.push_back(std::move(*others));
  }
  return reading;
}

std::vector<model::AuthorizationFinding> offline_findings(const ErrorReading& reading,
                                                          const aws::InferredRequest& inferred)
{
  if (!reading.parsed || reading.kind != model::FailureKind::authorization) {
    return {};
  }
  // The evidence notes are not kept: they speak of calls not made.
  const runner::AwsCliContext no_context;
  return aws::collect_authorization_evidence(no_context, *reading.parsed, reading.identity, nullptr, inferred).findings;
}

bool holds_aws_error(const ErrorReading& reading)
{
  return reading.parsed && (reading.parsed->code != "UnknownError" || reading.kind != model::FailureKind::other);
}

namespace {

// The principal as IAM simulates it (a role for its sessions).
std::string simulated_as(const model::CallerIdentity& identity)
{
  return model::policy_source_arn(identity).value_or(identity.arn);
}

bool simulated(const std::vector<model::AuthorizationFinding>& findings)
{
  for (const model::AuthorizationFinding& finding : findings) {
    if (finding.evidence_source == model::EvidenceSource::policy_simulation) {
      return true;
    }
  }
  return false;
}

} // namespace

std::vector<model::AuthorizationFinding> follow_up_named_principal(const runner::AwsCliContext& context,
                                                                   std::uint64_t timeout_seconds,
                                                                   ErrorReading& reading)
{
  // On a terminal only, and erased before the report.
  util::StatusLine status;
  status.show("asking AWS why the request was denied \u2026");
  std::optional<model::CallerIdentity> caller;
  if (util::Result<model::CallerIdentity> looked_up = aws::lookup_caller_identity(context, timeout_seconds)) {
    caller = std::move(*looked_up);
  } else {
    reading.notes.push_back(looked_up.error());
  }
  // A principal whose account the text did not state in full is shown, never asked about.
  const std::optional<model::CallerIdentity> named =
    reading.identity && !reading.identity->account_id.empty() ? reading.identity : std::nullopt;
  std::optional<model::CallerIdentity> principal = named ? named : caller;
  // The calls may leave out what they cannot do; the diagnosis keeps the
  // error as the text gave it.
  model::ParsedError asked = *reading.parsed;
  std::optional<std::string> principal_note;
  if (named && caller && named->account_id != caller->account_id) {
    reading.notes.push_back("The denied principal " + named->arn + " belongs to account " + named->account_id +
                            ", not to the caller's account " + caller->account_id +
                            "; the policy simulation and the decoding of the authorization message need "
                            "credentials of account " +
                            named->account_id + ".");
    asked.encoded_message.reset();
    principal.reset();
  } else if (named && caller && simulated_as(*named) != simulated_as(*caller)) {
    principal_note = "The simulation is for " + simulated_as(*named) + ", the principal the error names, not for the caller " +
                     caller->arn + ".";
  }
  aws::AwsCliFollowUpCalls calls(context, timeout_seconds);
  aws::Evidence evidence = aws::collect_authorization_evidence(context, asked, principal, &calls);
  if (principal_note && simulated(evidence.findings)) {
    reading.notes.push_back(std::move(*principal_note));
  }
  reading.notes.insert(reading.notes.end(), std::make_move_iterator(evidence.notes.begin()),
                       std::make_move_iterator(evidence.notes.end()));
  reading.identity = named ? named : caller;
  if (auto mismatch = model::account_mismatch_note(caller, reading.parsed->resource)) {
    reading.notes.push_back(std::move(*mismatch));
  }
  return std::move(evidence.findings);
}

void validate_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t diagnostic_timeout)
{
  permissions::check_candidate_policies(diagnosis.remediation, std::chrono::seconds(diagnostic_timeout <= 1 ? 1 : 2),
                                        diagnosis.notes);
}

namespace {

struct Candidate
{
  std::size_t index;
  std::string action;
  std::string resource;
  std::string policy; // compact JSON
};

std::string compact_policy(const model::CandidatePolicy& policy)
{
  nlohmann::json statements = nlohmann::json::array();
  for (const model::PolicyStatement& statement : policy.Statement) {
    statements.push_back({{"Effect", statement.Effect}, {"Action", statement.Action}, {"Resource", statement.Resource}});
  }
  const nlohmann::json document = {{"Version", policy.Version}, {"Statement", std::move(statements)}};
  return document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

model::CandidateVerification verify_candidate(const runner::AwsCliContext* context,
                                              const std::optional<model::CallerIdentity>& identity,
                                              const Candidate& candidate, std::uint64_t diagnostic_timeout)
{
  model::CandidateVerification verification;
  if (context == nullptr) {
    verification.detail = "deniscope did not ask AWS; run the command with deniscope run -- or use explain "
                          "--follow-up to verify it.";
    return verification;
  }
  if (!identity || !model::policy_source_arn(*identity)) {
    verification.detail = "the principal is not an IAM user or role that IAM's simulation can take.";
    return verification;
  }
  const util::Result<std::vector<model::AuthorizationFinding>> findings = aws::simulate_principal_policy(
    *context, identity->arn, {aws::SimulationGroup{candidate.resource, {candidate.action}}}, diagnostic_timeout, {},
    &candidate.policy);
  if (!findings || findings->empty()) {
    verification.detail = findings ? std::string("IAM's simulation gave no result.") : findings.error();
    return verification;
  }
  const model::AuthorizationFinding& finding = findings->front();
  if (finding.decision == model::Decision::allowed) {
    verification.status = model::VerificationStatus::verified;
    return verification;
  }
  verification.status = model::VerificationStatus::still_denied;
  verification.cause = finding.cause;
  verification.policy = finding.policy;
  verification.detail = model::decision_reason(finding);
  return verification;
}

} // namespace

void validate_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t diagnostic_timeout,
                                 const runner::AwsCliContext* context)
{
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < diagnosis.remediation.size(); ++i) {
    const model::Remediation& remediation = diagnosis.remediation[i];
    // A candidate for a permissions boundary is not an identity policy: the
    // simulation's added policies would not stand for it.
    if (remediation.candidate_policy && remediation.action && remediation.resource && !remediation.candidate_for) {
      candidates.push_back({i, *remediation.action, *remediation.resource,
                            compact_policy(*remediation.candidate_policy)});
    }
  }
  // The simulation works on copies; its results are written once both
  // checks have ended.
  std::vector<model::CandidateVerification> verified(candidates.size());
  {
    std::jthread verifier([&] {
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        verified[i] = verify_candidate(context, diagnosis.identity, candidates[i], diagnostic_timeout);
      }
    });
    validate_candidate_policies(diagnosis, diagnostic_timeout);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    model::Remediation& remediation = diagnosis.remediation[candidates[i].index];
    model::CandidateVerification& verification = verified[i];
    verification.detail = model::mask_credentials(std::move(verification.detail));
    if (verification.policy) {
      verification.policy = model::mask_credentials(std::move(*verification.policy));
    }
    remediation.verification = std::move(verification);
  }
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
