#include "model/redact.h"

namespace model {

namespace {

void redact_resource(std::optional<std::string>& resource)
{
  if (resource && *resource != "*") {
    resource = "<resource>";
  }
}

} // namespace

std::string_view placeholder_arn(PrincipalType type)
{
  switch (type) {
  case PrincipalType::assumed_role: return "arn:aws:sts::<account-id>:assumed-role/<role>/<session>";
  case PrincipalType::role: return "arn:aws:iam::<account-id>:role/<role>";
  case PrincipalType::user: return "arn:aws:iam::<account-id>:user/<user>";
  case PrincipalType::root: return "arn:aws:iam::<account-id>:root";
  case PrincipalType::federated_user: return "arn:aws:sts::<account-id>:federated-user/<user>";
  case PrincipalType::unknown: return "<principal-arn>";
  }
  return "<principal-arn>";
}

CallerIdentity redact_identity(const CallerIdentity& identity)
{
  CallerIdentity redacted;
  redacted.account_id = "<account-id>";
  redacted.arn = std::string(placeholder_arn(identity.principal_type));
  redacted.principal_type = identity.principal_type;
  if (identity.role_name) {
    redacted.role_name = "<role>";
  }
  if (identity.user_name) {
    redacted.user_name = "<user>";
  }
  if (identity.session_name) {
    redacted.session_name = "<session>";
  }
  return redacted;
}

Diagnosis redact_diagnosis(Diagnosis diagnosis)
{
  if (diagnosis.identity) {
    diagnosis.identity = redact_identity(*diagnosis.identity);
  }
  if (diagnosis.error) {
    diagnosis.error->message = "AWS error message redacted; rerun without --redact to view it.";
    if (diagnosis.error->request_id) {
      diagnosis.error->request_id = "<request-id>";
    }
  }
  for (AuthorizationFinding& finding : diagnosis.authorization) {
    redact_resource(finding.resource);
    if (finding.policy) {
      finding.policy = "<policy-arn>";
    }
    // Statement ids and context values name accounts, principals and resources.
    finding.matched_statements.clear();
    finding.request_context.clear();
  }
  for (Remediation& remediation : diagnosis.remediation) {
    redact_resource(remediation.resource);
    if (remediation.candidate_policy) {
      for (PolicyStatement& statement : remediation.candidate_policy->Statement) {
        if (statement.Resource != "*") {
          statement.Resource = "<resource>";
        }
      }
    }
  }
  if (diagnosis.credential_source) {
    diagnosis.credential_source = "AWS credentials (details redacted)";
  }
  // Any number of notes becomes one line: equal neighbours merge.
  const bool had_notes = !diagnosis.notes.empty();
  diagnosis.notes.clear();
  if (had_notes) {
    diagnosis.notes.emplace_back("Additional diagnostic detail redacted.");
  }
  diagnosis.notes.emplace_back(
    "Identifiers were redacted; rerun without --redact before sending an access request to an administrator.");
  return diagnosis;
}

} // namespace model
