#include "aws/evidence.h"

#include "model/arn.h"
#include "model/classify.h"
#include "util/text.h"

#include <array>
#include <utility>

namespace aws {

namespace {

using model::AuthorizationFinding;

// Services whose operation names complete the action when the message names none.
constexpr std::array kCompletableServices = {"s3", "kms", "iam", "sts", "secretsmanager"};

// The denied request as the evidence step reads it.
struct DenialRequest
{
  std::optional<std::string> action;
  std::optional<std::string> resource;
  // Something of it came from the command line rather than from AWS's words.
  bool inferred = false;
};

// Fills in what the error text left out from what the command line says.
void complete_from(const InferredRequest& inferred, DenialRequest& request)
{
  if (!request.action && inferred.action) {
    request.action = inferred.action;
    request.inferred = true;
  }
  // Only the resource of the inferred action: a denial may name another
  // service's action (KMS refusing the key of an S3 object).
  if (!request.resource && inferred.resource && request.action == inferred.action) {
    request.resource = inferred.resource;
    request.inferred = true;
  }
}

void complete_action(const runner::AwsCliContext& context, const ParsedError& parsed, DenialRequest& request)
{
  if (request.action || !context.service || !parsed.operation) {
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
  request.action = service + ":" + name;
  request.inferred = true;
}

DenialRequest denial_request(const runner::AwsCliContext& context, const ParsedError& parsed,
                             const InferredRequest& inferred)
{
  DenialRequest request{parsed.action, parsed.resource};
  complete_from(inferred, request);
  complete_action(context, parsed, request);
  return request;
}

AuthorizationFinding error_text_finding(const ParsedError& parsed, const DenialRequest& request)
{
  AuthorizationFinding finding;
  finding.action = request.action;
  finding.resource = request.resource;
  finding.policy = parsed.policy_arn;
  finding.cause = parsed.reported_cause;
  finding.confidence = model::Confidence::reported;
  finding.evidence_source = model::EvidenceSource::aws_error;
  finding.decision = model::decision_stated_in(parsed.message);
  return finding;
}

// Whether the SDK's record of the failing call and the command line together
// name the whole request.
bool named_by_sdk_record(const InferredRequest& inferred, const DenialRequest& request)
{
  return inferred.from_sdk_record && request.action && request.resource;
}

std::vector<AuthorizationFinding> fallback_findings(const DenialRequest& request, const InferredRequest& inferred)
{
  if (!request.action && !request.resource) {
    return {};
  }
  AuthorizationFinding finding;
  finding.action = request.action;
  finding.resource = request.resource;
  finding.decision = model::Decision::unknown;
  finding.cause = model::DenialCause::unknown;
  if (named_by_sdk_record(inferred, request)) {
    finding.confidence = model::Confidence::reported;
    finding.evidence_source = model::EvidenceSource::client_monitoring;
  } else {
    finding.confidence = model::Confidence::incomplete;
    finding.evidence_source = model::EvidenceSource::aws_error;
  }
  return {std::move(finding)};
}

} // namespace

Evidence collect_authorization_evidence(const runner::AwsCliContext& context, const ParsedError& parsed,
                                        const std::optional<model::CallerIdentity>& identity,
                                        FollowUpCalls* follow_up, const InferredRequest& inferred)
{
  return collect_authorization_evidence(
    context, parsed, [&]() -> const std::optional<model::CallerIdentity>& { return identity; }, follow_up, inferred);
}

Evidence collect_authorization_evidence(const runner::AwsCliContext& context, const ParsedError& parsed,
                                        const IdentityWhenNeeded& identity_when_needed, FollowUpCalls* follow_up,
                                        const InferredRequest& inferred)
{
  DenialRequest request = denial_request(context, parsed, inferred);
  Evidence evidence;
  // The request goes to the evidence last, moved: a resource may be megabytes.
  const auto finished = [&]() {
    evidence.action = std::move(request.action);
    evidence.resource = std::move(request.resource);
    return std::move(evidence);
  };

  if (follow_up != nullptr) {
    if (parsed.authorization_id) {
      auto details = follow_up->request_authorization_details(*parsed.authorization_id, request.resource);
      if (details) {
        evidence.findings = std::move(details->findings);
        evidence.notes.insert(evidence.notes.end(), std::make_move_iterator(details->notes.begin()),
                              std::make_move_iterator(details->notes.end()));
        return finished();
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
        return finished();
      }
      evidence.notes.push_back(decoded.error());
    }
    // A resource AWS named without an ARN ("role NAME") is not simulated; a value that
    // is neither goes on to the refusal of values the AWS CLI must not be given.
    if (!parsed.reported_cause && request.resource && !model::is_resource_name(*request.resource) && request.action &&
        identity_when_needed()) {
      auto simulated = follow_up->simulate_denied_request(*identity_when_needed(), *request.action, *request.resource);
      if (simulated) {
        // A simulation of a request read from the command line, not from AWS's words.
        if (request.inferred && !named_by_sdk_record(inferred, request)) {
          simulated->confidence = model::Confidence::incomplete;
        }
        evidence.findings.push_back(std::move(*simulated));
        return finished();
      }
      evidence.notes.push_back(simulated.error());
    }
  }

  if (parsed.reported_cause) {
    evidence.findings.push_back(error_text_finding(parsed, request));
  } else {
    evidence.findings = fallback_findings(request, inferred);
  }
  return finished();
}

} // namespace aws
