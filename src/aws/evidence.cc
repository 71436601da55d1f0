#include "aws/evidence.h"

#include "util/text.h"

#include <array>
#include <utility>

namespace aws {

namespace {

using model::AuthorizationFinding;

// Services whose operation names complete the action when the message names none.
constexpr std::array kCompletableServices = {"s3", "kms", "iam", "sts", "secretsmanager"};

void complete_action(const runner::AwsCliContext& context, ParsedError& parsed)
{
  if (parsed.action || !context.service || !parsed.operation) {
    return;
  }
  const std::string& service = *context.service;
  bool completable = false;
  for (const char* candidate : kCompletableServices) {
    completable = completable || service == candidate;
  }
  if (!completable) {
    return;
  }
  const std::string name = service == "s3" ? s3_action_for_operation(*parsed.operation) : *parsed.operation;
  parsed.service = service;
  parsed.action = service + ":" + name;
}

AuthorizationFinding error_text_finding(const ParsedError& parsed)
{
  AuthorizationFinding finding;
  finding.action = parsed.action;
  finding.resource = parsed.resource;
  finding.policy = parsed.policy_arn;
  finding.cause = parsed.reported_cause;
  finding.confidence = model::Confidence::reported;
  finding.evidence_source = model::EvidenceSource::aws_error;
  const std::string message = util::lower_for_phrase_search(parsed.message);
  if (util::contains(message, "explicit deny")) {
    finding.decision = model::Decision::explicit_deny;
  } else if (util::contains(message, "no ") && util::contains(message, "policy allows")) {
    finding.decision = model::Decision::implicit_deny;
  } else {
    finding.decision = model::Decision::unknown;
  }
  return finding;
}

std::vector<AuthorizationFinding> fallback_findings(const ParsedError& parsed)
{
  if (!parsed.action && !parsed.resource) {
    return {};
  }
  AuthorizationFinding finding;
  finding.action = parsed.action;
  finding.resource = parsed.resource;
  finding.decision = model::Decision::unknown;
  finding.cause = model::DenialCause::unknown;
  finding.confidence = model::Confidence::incomplete;
  finding.evidence_source = model::EvidenceSource::aws_error;
  return {std::move(finding)};
}

} // namespace

std::string s3_action_for_operation(const std::string& operation)
{
  static const std::array<std::pair<const char*, const char*>, 9> kOperations = {{
    {"ListObjectsV2", "ListBucket"},
    {"ListObjects", "ListBucket"},
    {"HeadObject", "GetObject"},
    {"HeadBucket", "ListBucket"},
    {"ListObjectVersions", "ListBucketVersions"},
    {"DeleteObjects", "DeleteObject"},
    {"CreateMultipartUpload", "PutObject"},
    {"UploadPart", "PutObject"},
    {"CompleteMultipartUpload", "PutObject"},
  }};
  for (const auto& [op, action] : kOperations) {
    if (operation == op) {
      return action;
    }
  }
  return operation;
}

Evidence collect_authorization_evidence(const runner::AwsCliContext& context, ParsedError& parsed,
                                        const std::optional<model::CallerIdentity>& identity,
                                        FollowUpCalls* follow_up)
{
  Evidence evidence;
  complete_action(context, parsed);

  if (follow_up != nullptr) {
    if (parsed.authorization_id) {
      auto details = follow_up->request_authorization_details(*parsed.authorization_id);
      if (details) {
        evidence.findings = std::move(*details);
        return evidence;
      }
      evidence.notes.push_back(details.error());
    }
    if (parsed.encoded_message) {
      auto decoded = follow_up->decode_authorization_message(*parsed.encoded_message);
      if (decoded) {
        // The decoded message does not say which policy type denied; the
        // error text may.
        if (decoded->decision != model::Decision::allowed && parsed.reported_cause) {
          decoded->cause = parsed.reported_cause;
        }
        evidence.findings.push_back(std::move(*decoded));
        return evidence;
      }
      evidence.notes.push_back(decoded.error());
    }
    if (!parsed.reported_cause && parsed.resource && identity && parsed.action) {
      auto simulated = follow_up->simulate_denied_request(*identity, *parsed.action, *parsed.resource);
      if (simulated) {
        evidence.findings.push_back(std::move(*simulated));
        return evidence;
      }
      evidence.notes.push_back(simulated.error());
    }
  }

  if (parsed.reported_cause) {
    evidence.findings.push_back(error_text_finding(parsed));
  } else {
    evidence.findings = fallback_findings(parsed);
  }
  return evidence;
}

} // namespace aws
