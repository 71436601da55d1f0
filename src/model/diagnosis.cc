#include "model/diagnosis.h"

namespace model {

std::string_view to_string(FailureKind value)
{
  switch (value) {
  case FailureKind::authorization: return "authorization";
  case FailureKind::authentication: return "authentication";
  case FailureKind::configuration: return "configuration";
  case FailureKind::network: return "network";
  case FailureKind::resource_not_found: return "resource_not_found";
  case FailureKind::throttling: return "throttling";
  case FailureKind::other: return "other";
  }
  return "other";
}

std::string_view to_string(PrincipalType value)
{
  switch (value) {
  case PrincipalType::assumed_role: return "assumed_role";
  case PrincipalType::role: return "role";
  case PrincipalType::user: return "user";
  case PrincipalType::root: return "root";
  case PrincipalType::federated_user: return "federated_user";
  case PrincipalType::unknown: return "unknown";
  }
  return "unknown";
}

std::string_view to_string(Decision value)
{
  switch (value) {
  case Decision::allowed: return "allowed";
  case Decision::explicit_deny: return "explicit_deny";
  case Decision::implicit_deny: return "implicit_deny";
  case Decision::unknown: return "unknown";
  }
  return "unknown";
}

std::string_view to_string(DenialCause value)
{
  switch (value) {
  case DenialCause::missing_identity_allow: return "missing_identity_allow";
  case DenialCause::identity_policy_explicit_deny: return "identity_policy_explicit_deny";
  case DenialCause::permissions_boundary: return "permissions_boundary";
  case DenialCause::service_control_policy: return "service_control_policy";
  case DenialCause::resource_control_policy: return "resource_control_policy";
  case DenialCause::resource_policy: return "resource_policy";
  case DenialCause::session_policy: return "session_policy";
  case DenialCause::vpc_endpoint_policy: return "vpc_endpoint_policy";
  case DenialCause::role_trust_policy: return "role_trust_policy";
  case DenialCause::kms_key_policy: return "kms_key_policy";
  case DenialCause::condition: return "condition";
  case DenialCause::s3_block_public_access: return "s3_block_public_access";
  case DenialCause::unknown: return "unknown";
  }
  return "unknown";
}

std::string_view to_string(EvidenceSource value)
{
  switch (value) {
  case EvidenceSource::request_authorization_details: return "request_authorization_details";
  case EvidenceSource::decoded_authorization_message: return "decoded_authorization_message";
  case EvidenceSource::aws_error: return "aws_error";
  case EvidenceSource::policy_simulation: return "policy_simulation";
  case EvidenceSource::client_monitoring: return "client_monitoring";
  case EvidenceSource::none: return "none";
  }
  return "none";
}

std::string_view to_string(Confidence value)
{
  switch (value) {
  case Confidence::verified: return "verified";
  case Confidence::reported: return "reported";
  case Confidence::simulated: return "simulated";
  case Confidence::incomplete: return "incomplete";
  }
  return "incomplete";
}

std::string_view to_string(PolicyCheckStatus value)
{
  switch (value) {
  case PolicyCheckStatus::valid: return "valid";
  case PolicyCheckStatus::invalid: return "invalid";
  case PolicyCheckStatus::unavailable: return "unavailable";
  }
  return "unavailable";
}

std::string_view result_word(FailureKind kind)
{
  switch (kind) {
  case FailureKind::authorization: return "denied";
  case FailureKind::authentication: return "authentication_failure";
  case FailureKind::configuration: return "configuration_failure";
  case FailureKind::network: return "network_failure";
  case FailureKind::resource_not_found: return "not_found";
  case FailureKind::throttling: return "throttled";
  case FailureKind::other: return "failed";
  }
  return "failed";
}

std::string_view reason_wording(DenialCause cause)
{
  switch (cause) {
  case DenialCause::missing_identity_allow: return "no identity-based policy allows the action";
  case DenialCause::identity_policy_explicit_deny: return "an identity-based policy explicitly denies the action";
  case DenialCause::permissions_boundary: return "a permissions boundary blocks the action";
  case DenialCause::service_control_policy: return "a service control policy blocks the action";
  case DenialCause::resource_control_policy: return "a resource control policy blocks the action";
  case DenialCause::resource_policy: return "a resource-based policy blocks the action";
  case DenialCause::session_policy: return "a session policy blocks the action";
  case DenialCause::vpc_endpoint_policy: return "a VPC endpoint policy blocks the action";
  case DenialCause::role_trust_policy: return "the role trust policy blocks the action";
  case DenialCause::kms_key_policy: return "the KMS key policy blocks the action";
  case DenialCause::condition: return "a policy condition was not satisfied";
  case DenialCause::s3_block_public_access: return "S3 Block Public Access blocks the public ACL or policy";
  case DenialCause::unknown: return "the exact denial reason is unknown";
  }
  return "the exact denial reason is unknown";
}

std::string_view owner_wording(DenialCause cause)
{
  switch (cause) {
  case DenialCause::missing_identity_allow:
  case DenialCause::identity_policy_explicit_deny:
    return "an IAM administrator of the principal's account (its identity-based policies)";
  case DenialCause::permissions_boundary:
    return "whoever manages the principal's permissions boundary (an IAM administrator of its account)";
  case DenialCause::service_control_policy:
    return "the AWS Organizations administrator (service control policies)";
  case DenialCause::resource_control_policy:
    return "the AWS Organizations administrator (resource control policies)";
  case DenialCause::resource_policy: return "the owner of the resource (its resource-based policy)";
  case DenialCause::session_policy: return "whoever creates the session (the policy passed when it was started)";
  case DenialCause::vpc_endpoint_policy: return "the owner of the VPC endpoint (its endpoint policy)";
  case DenialCause::role_trust_policy: return "an IAM administrator of the role's account (its trust policy)";
  case DenialCause::kms_key_policy: return "the administrator of the KMS key (its key policy or grants)";
  case DenialCause::condition: return "the owner of the policy whose condition was not met";
  case DenialCause::s3_block_public_access: return "the bucket or account owner (S3 Block Public Access)";
  case DenialCause::unknown: break;
  }
  return "an AWS administrator of the account";
}

std::string_view wording(EvidenceSource source)
{
  switch (source) {
  case EvidenceSource::request_authorization_details: return "AWS request authorization details";
  case EvidenceSource::decoded_authorization_message: return "AWS decoded authorization message";
  case EvidenceSource::aws_error: return "AWS error response";
  case EvidenceSource::policy_simulation: return "IAM policy simulation";
  case EvidenceSource::client_monitoring: return "the SDK's own record of the request";
  case EvidenceSource::none: return "no authorization evidence";
  }
  return "no authorization evidence";
}

std::string_view wording(Confidence confidence)
{
  switch (confidence) {
  case Confidence::verified: return "verified";
  case Confidence::reported: return "reported by AWS";
  case Confidence::simulated: return "simulated";
  case Confidence::incomplete: return "incomplete";
  }
  return "incomplete";
}

std::string_view wording(PolicyCheckStatus status)
{
  switch (status) {
  case PolicyCheckStatus::valid: return "verified";
  case PolicyCheckStatus::invalid: return "mismatch";
  case PolicyCheckStatus::unavailable: return "not verified";
  }
  return "not verified";
}

std::string decision_reason(const AuthorizationFinding& finding)
{
  const bool known = finding.cause && *finding.cause != DenialCause::unknown;
  switch (finding.decision) {
  case Decision::allowed: return {};
  case Decision::explicit_deny:
    if (!known) {
      return "a policy statement explicitly denies the action";
    }
    if (*finding.cause == DenialCause::identity_policy_explicit_deny) {
      return std::string(reason_wording(*finding.cause));
    }
    return "explicit deny: " + std::string(reason_wording(*finding.cause));
  case Decision::implicit_deny:
    if (!known) {
      return "nothing allows the action (an implicit deny: no statement allows it)";
    }
    return std::string(reason_wording(*finding.cause));
  case Decision::unknown: break;
  }
  return finding.cause ? std::string(reason_wording(*finding.cause)) : std::string();
}

std::string matched_policy_wording(const AuthorizationFinding& finding)
{
  if (!finding.policy) {
    return {};
  }
  std::string words = *finding.policy;
  if (finding.policy_type) {
    words += " (" + *finding.policy_type + " policy)";
  }
  return words;
}

std::string_view to_string(VerificationStatus value)
{
  switch (value) {
  case VerificationStatus::verified: return "verified";
  case VerificationStatus::still_denied: return "still_denied";
  case VerificationStatus::not_checked: return "not_checked";
  }
  return "not_checked";
}

} // namespace model
