#include "model/redact.h"

#include "model/arn.h"

#include <cctype>

namespace model {

namespace {

std::string_view base_name(Placeholders::Kind kind)
{
  switch (kind) {
  case Placeholders::Kind::account: return "account-id";
  case Placeholders::Kind::role: return "role";
  case Placeholders::Kind::user: return "user";
  case Placeholders::Kind::session: return "session";
  case Placeholders::Kind::principal: return "principal-arn";
  case Placeholders::Kind::resource: return "resource";
  case Placeholders::Kind::policy: return "policy-arn";
  }
  return "identifier";
}

// The placeholder ARN of a principal, built from its numbered parts.
std::string placeholder_arn(const CallerIdentity& identity, const CallerIdentity& redacted, Placeholders& placeholders)
{
  const std::string& account = redacted.account_id;
  switch (identity.principal_type) {
  case PrincipalType::assumed_role:
    return "arn:aws:sts::" + account + ":assumed-role/" + redacted.role_name.value_or("<role>") + "/" +
           redacted.session_name.value_or("<session>");
  case PrincipalType::role: return "arn:aws:iam::" + account + ":role/" + redacted.role_name.value_or("<role>");
  case PrincipalType::user: return "arn:aws:iam::" + account + ":user/" + redacted.user_name.value_or("<user>");
  case PrincipalType::root: return "arn:aws:iam::" + account + ":root";
  case PrincipalType::federated_user:
    return "arn:aws:sts::" + account + ":federated-user/" + redacted.user_name.value_or("<user>");
  case PrincipalType::unknown: break;
  }
  return placeholders.of(Placeholders::Kind::principal, identity.arn);
}

void redact_resource(std::optional<std::string>& resource, Placeholders& placeholders)
{
  if (resource && *resource != "*") {
    resource = placeholders.of(Placeholders::Kind::resource, *resource);
  }
}

// Every run of exactly twelve digits in `text`, replaced by its account
// placeholder.
std::string redact_accounts_in(std::string_view text, Placeholders& placeholders)
{
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    const std::string digits(text.substr(i, end - i));
    out += digits.size() == 12 ? placeholders.of(Placeholders::Kind::account, digits) : digits;
    i = end;
  }
  return out;
}

} // namespace

std::string Placeholders::of(Kind kind, const std::string& value)
{
  std::map<std::string, std::string>& given = m_given[static_cast<std::size_t>(kind)];
  if (auto found = given.find(value); found != given.end()) {
    return found->second;
  }
  std::string text = "<" + std::string(base_name(kind)) + "-" + std::to_string(given.size() + 1) + ">";
  given.emplace(value, text);
  return text;
}

CallerIdentity redact_identity(const CallerIdentity& identity, Placeholders& placeholders)
{
  CallerIdentity redacted;
  redacted.account_id = placeholders.of(Placeholders::Kind::account, identity.account_id);
  redacted.principal_type = identity.principal_type;
  if (identity.role_name) {
    redacted.role_name = placeholders.of(Placeholders::Kind::role, *identity.role_name);
  }
  if (identity.user_name) {
    redacted.user_name = placeholders.of(Placeholders::Kind::user, *identity.user_name);
  }
  if (identity.session_name) {
    redacted.session_name = placeholders.of(Placeholders::Kind::session, *identity.session_name);
  }
  redacted.arn = placeholder_arn(identity, redacted, placeholders);
  return redacted;
}

CallerIdentity redact_identity(const CallerIdentity& identity)
{
  Placeholders placeholders;
  return redact_identity(identity, placeholders);
}

Diagnosis redact_diagnosis(Diagnosis diagnosis)
{
  Placeholders placeholders;
  if (diagnosis.identity) {
    diagnosis.identity = redact_identity(*diagnosis.identity, placeholders);
  }
  if (diagnosis.error) {
    diagnosis.error->message = "AWS error message redacted; rerun without --redact to view it.";
    if (diagnosis.error->request_id) {
      diagnosis.error->request_id = "<request-id>";
    }
  }
  for (AuthorizationFinding& finding : diagnosis.authorization) {
    redact_resource(finding.resource, placeholders);
    if (finding.policy) {
      finding.policy = placeholders.of(Placeholders::Kind::policy, *finding.policy);
    }
    // Statement ids and context values name accounts, principals and resources.
    finding.matched_statements.clear();
    finding.request_context.clear();
    finding.missing_context.clear();
  }
  for (Remediation& remediation : diagnosis.remediation) {
    // A candidate names the reported resource with its "*", "?" and "$"
    // escaped: the same resource, so the same placeholder.
    const std::optional<std::string> reported = remediation.resource;
    redact_resource(remediation.resource, placeholders);
    if (remediation.candidate_policy) {
      for (PolicyStatement& statement : remediation.candidate_policy->Statement) {
        if (statement.Resource != "*") {
          statement.Resource = placeholders.of(Placeholders::Kind::resource, reported ? *reported : statement.Resource);
        }
      }
    }
  }
  if (diagnosis.credential_source) {
    diagnosis.credential_source = "AWS credentials (details redacted)";
  }
  // The account-mismatch note says which account is which, in placeholders;
  // any number of other notes becomes one line.
  std::vector<std::string> notes;
  bool other_notes = false;
  for (const std::string& note : diagnosis.notes) {
    if (is_account_mismatch_note(note)) {
      notes.push_back(redact_accounts_in(note, placeholders));
    } else {
      other_notes = true;
    }
  }
  if (other_notes) {
    notes.emplace_back("Additional diagnostic detail redacted.");
  }
  notes.emplace_back(
    "Identifiers were redacted; rerun without --redact before sending an access request to an administrator.");
  diagnosis.notes = std::move(notes);
  return diagnosis;
}

} // namespace model
