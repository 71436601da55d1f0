#pragma once

// The one record that `run` and `explain` produce for a failed AWS CLI
// command, with its nested records and enumerations. The report writers read
// nothing else; the JSON keys are the field names used here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

enum class FailureKind { authorization, authentication, configuration, network, resource_not_found, throttling, other };
enum class PrincipalType { assumed_role, role, user, root, federated_user, unknown };
enum class Decision { allowed, explicit_deny, implicit_deny, unknown };
enum class DenialCause {
  missing_identity_allow,
  identity_policy_explicit_deny,
  permissions_boundary,
  service_control_policy,
  resource_control_policy,
  resource_policy,
  session_policy,
  vpc_endpoint_policy,
  role_trust_policy,
  kms_key_policy,
  condition,
  // S3 refused a public ACL or a public bucket policy because of its Block
  // Public Access settings; no policy of the caller's is involved.
  s3_block_public_access,
  unknown,
};
enum class EvidenceSource {
  request_authorization_details,
  decoded_authorization_message,
  aws_error,
  policy_simulation,
  // The request was named by the SDK's own record of its calls.
  client_monitoring,
  none,
};
enum class Confidence { verified, reported, simulated, incomplete };
enum class PolicyCheckStatus { valid, invalid, unavailable };

// JSON strings of the enumerations.
std::string_view to_string(FailureKind value);
std::string_view to_string(PrincipalType value);
std::string_view to_string(Decision value);
std::string_view to_string(DenialCause value);
std::string_view to_string(EvidenceSource value);
std::string_view to_string(Confidence value);
std::string_view to_string(PolicyCheckStatus value);

// The `result` word that a failure kind fixes.
std::string_view result_word(FailureKind kind);

// Wordings of the text report.
std::string_view reason_wording(DenialCause cause);
// Who can change the layer that denied: the approver an access request goes to.
std::string_view owner_wording(DenialCause cause);
std::string_view wording(EvidenceSource source);
std::string_view wording(Confidence confidence);
std::string_view wording(PolicyCheckStatus status);

struct AuthorizationFinding;

// The reason of a simulated or reported decision as the reports word it: an
// explicit deny says so, an implicit deny whose cause is not known says that
// nothing allows the action. Empty for an allowed decision.
std::string decision_reason(const AuthorizationFinding& finding);
// The policy of the statement that decided, with where it is attached when
// known: "DenyReportDeletes (user policy)". Empty without a policy.
std::string matched_policy_wording(const AuthorizationFinding& finding);

struct CallerIdentity
{
  std::string account_id;
  std::string arn;
  PrincipalType principal_type = PrincipalType::unknown;
  std::optional<std::string> role_name;
  std::optional<std::string> user_name;
  std::optional<std::string> session_name;

  bool operator==(const CallerIdentity&) const = default;
};

struct AwsError
{
  std::string code;
  std::string message;
  std::optional<std::string> request_id;

  bool operator==(const AwsError&) const = default;
};

// A JSON value from an AWS answer, kept as plain data so that every text in
// it is masked and redacted like any other outside text.
struct OutsideJson
{
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  // A string's text, a number as written, "true" or "false".
  std::string text;
  // An object's member names, one per element, in order.
  std::vector<std::string> names;
  std::vector<OutsideJson> elements;

  bool operator==(const OutsideJson&) const = default;
};

struct AuthorizationFinding
{
  std::optional<std::string> action;
  std::optional<std::string> resource;
  Decision decision = Decision::unknown;
  std::optional<DenialCause> cause;
  std::optional<std::string> policy;
  // Where a simulated statement's policy is attached ("user", "group",
  // "role", "aws-managed", "user-managed" or "resource", IAM's own words);
  // nothing for any other type. Only the text reports show it.
  std::optional<std::string> policy_type;
  EvidenceSource evidence_source = EvidenceSource::none;
  Confidence confidence = Confidence::incomplete;
  std::vector<std::string> missing_context;
  // What a decoded authorization message says besides its decision: the ids
  // of the statements that matched, and the request context as "key: values".
  // Only the verbose text report shows them; the JSON object does not carry them.
  std::vector<std::string> matched_statements;
  std::vector<std::string> request_context;
  // From the request authorization details: the Sids of the deciding
  // policy's matched statements, the AWS Organizations ARN of the root, OU or
  // account an SCP or RCP is attached to, the id of a KMS grant that stands
  // for the policy, and those statements as AWS evaluated them.
  std::vector<std::string> statement_ids = {};
  std::optional<std::string> attached_to = std::nullopt;
  std::optional<std::string> grant_id = std::nullopt;
  std::vector<OutsideJson> evaluated_statements = {};
  // Every check AWS made, "PRINCIPAL: IMPLICIT_DENY", in AWS's order; only
  // the verbose text report shows them.
  std::vector<std::string> checks = {};

  bool operator==(const AuthorizationFinding&) const = default;
};

struct PolicyStatement
{
  std::string Effect = "Allow";
  std::string Action;
  std::string Resource;

  bool operator==(const PolicyStatement&) const = default;
};

struct CandidatePolicy
{
  std::string Version = "2012-10-17";
  std::vector<PolicyStatement> Statement;

  bool operator==(const CandidatePolicy&) const = default;
};

struct PolicyCheck
{
  PolicyCheckStatus status = PolicyCheckStatus::unavailable;
  std::string detail;
  std::vector<std::string> resource_types;

  bool operator==(const PolicyCheck&) const = default;
};

// Whether IAM's simulation allows the denied request once the candidate is
// added to the principal's identity policies.
enum class VerificationStatus { verified, still_denied, not_checked };

struct CandidateVerification
{
  VerificationStatus status = VerificationStatus::not_checked;
  // What still denies it (still_denied only).
  std::optional<DenialCause> cause;
  std::optional<std::string> policy;
  // For still_denied the reason in words; for not_checked why not.
  std::string detail;

  bool operator==(const CandidateVerification&) const = default;
};

std::string_view to_string(VerificationStatus value);

struct Remediation
{
  std::optional<std::string> action;
  std::optional<std::string> resource;
  std::string guidance;
  std::optional<CandidatePolicy> candidate_policy;
  std::optional<PolicyCheck> policy_validation;
  // Where the candidate belongs when it is not an identity policy: the ARN
  // of the permissions boundary that lacks the Allow.
  std::optional<std::string> candidate_for = std::nullopt;
  std::optional<CandidateVerification> verification = std::nullopt;

  bool operator==(const Remediation&) const = default;
};

// Calls of one kind that the command's SDK reported making, with how many.
struct CallRow
{
  std::string service;
  std::string operation;
  std::string region;
  std::optional<std::int64_t> status;
  std::string error_code;
  std::uint32_t count = 1;

  bool operator==(const CallRow&) const = default;
};

struct Diagnosis
{
  std::string result;
  std::int32_t exit_code = 0;
  FailureKind failure_kind = FailureKind::other;
  std::optional<CallerIdentity> identity;
  std::optional<AwsError> error;
  std::vector<AuthorizationFinding> authorization;
  std::vector<Remediation> remediation;
  std::optional<std::string> credential_source;
  std::vector<std::string> notes;
  // The calls the command made, when its SDK reported them.
  std::vector<CallRow> calls;
  // A saved text in which no AWS error was found (explain only).
  bool no_aws_error = false;

  bool operator==(const Diagnosis&) const = default;
};

} // namespace model
