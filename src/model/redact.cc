#include "model/redact.h"

#include "model/arn.h"
#include "model/classify.h"

#include <cctype>
#include <utility>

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
  case Placeholders::Kind::statement: return "sid";
  case Placeholders::Kind::organization: return "organization-id";
  case Placeholders::Kind::root: return "root-id";
  case Placeholders::Kind::unit: return "ou-id";
  case Placeholders::Kind::grant: return "grant-id";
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

// The placeholder of an organization root, OU or account by its id
// ("r-ab12", "ou-ab12-34567890", "111122223333").
std::string target_id_placeholder(std::string_view id, Placeholders& placeholders)
{
  const Placeholders::Kind kind = id.rfind("r-", 0) == 0    ? Placeholders::Kind::root
                                  : id.rfind("ou-", 0) == 0 ? Placeholders::Kind::unit
                                                            : Placeholders::Kind::account;
  return placeholders.of(kind, std::string(id));
}

// "arn:aws:organizations::<account-id-1>:ou/<organization-id-1>/<ou-id-1>":
// an AWS Organizations ARN of a root, OU or account keeps its form.
std::string redact_target(const std::string& arn, Placeholders& placeholders)
{
  // arn:PARTITION:organizations::MANAGEMENT-ACCOUNT:KIND/o-ORGANIZATION/ID
  const std::size_t account_at = arn.find("::");
  const std::size_t kind_at = account_at == std::string::npos ? std::string::npos : arn.find(':', account_at + 2);
  const std::size_t organization_at = kind_at == std::string::npos ? std::string::npos : arn.find('/', kind_at);
  const std::size_t id_at = organization_at == std::string::npos ? std::string::npos : arn.find('/', organization_at + 1);
  if (id_at == std::string::npos) {
    return target_id_placeholder(arn, placeholders);
  }
  return arn.substr(0, account_at + 2) +
         placeholders.of(Placeholders::Kind::account, arn.substr(account_at + 2, kind_at - account_at - 2)) +
         arn.substr(kind_at, organization_at - kind_at + 1) +
         placeholders.of(Placeholders::Kind::organization,
                         arn.substr(organization_at + 1, id_at - organization_at - 1)) +
         "/" + target_id_placeholder(std::string_view(arn).substr(id_at + 1), placeholders);
}

// "SERVICE_CONTROL_POLICY ou-ab12-34567890: ALLOW": the organization target
// between the check type and its effect.
void redact_check_line(std::string& line, Placeholders& placeholders)
{
  const std::size_t space = line.find(' ');
  const std::size_t colon = line.find(": ");
  if (space == std::string::npos || colon == std::string::npos || space > colon) {
    return;
  }
  line.replace(space + 1, colon - space - 1,
               target_id_placeholder(std::string_view(line).substr(space + 1, colon - space - 1), placeholders));
}

// A policy statement keeps its grammar (Effect, Action, condition keys)
// and loses whose and which: ARNs, resources, account IDs and its Sid.
void redact_statement_value(OutsideJson& value, std::string_view member, Placeholders& placeholders)
{
  using Kind = OutsideJson::Kind;
  if (value.kind == Kind::number) {
    std::string redacted = redact_accounts_in(value.text, placeholders);
    if (redacted != value.text) {
      value.kind = Kind::string;
      value.text = std::move(redacted);
    }
    return;
  }
  if (value.kind == Kind::string) {
    if (value.text == "*") {
      return;
    }
    if (member == "Sid") {
      value.text = placeholders.of(Placeholders::Kind::statement, value.text);
    } else if (member == "Resource" || member == "NotResource") {
      value.text = placeholders.of(Placeholders::Kind::resource, value.text);
    } else if (value.text.rfind("arn:", 0) == 0) {
      const std::optional<CallerIdentity> principal = parse_principal_arn(value.text);
      value.text = principal ? redact_identity(*principal, placeholders).arn
                             : placeholders.of(Placeholders::Kind::resource, value.text);
    } else {
      value.text = redact_accounts_in(value.text, placeholders);
    }
    return;
  }
  for (std::size_t i = 0; i < value.elements.size(); ++i) {
    const bool object = value.kind == Kind::object && i < value.names.size();
    if (object) {
      value.names[i] = redact_accounts_in(value.names[i], placeholders);
    }
    // Inside an array, the name of the member that holds it still counts.
    redact_statement_value(value.elements[i], object ? std::string_view(value.names[i]) : member, placeholders);
  }
}

// What AWS's evaluation adds to a finding: its Sids, organization target,
// KMS grant and evaluated statements.
void redact_evaluation(AuthorizationFinding& finding, Placeholders& placeholders)
{
  for (std::string& sid : finding.statement_ids) {
    sid = placeholders.of(Placeholders::Kind::statement, sid);
  }
  if (finding.attached_to) {
    finding.attached_to = redact_target(*finding.attached_to, placeholders);
  }
  if (finding.grant_id) {
    finding.grant_id = placeholders.of(Placeholders::Kind::grant, *finding.grant_id);
  }
  for (std::string& check : finding.checks) {
    redact_check_line(check, placeholders);
  }
  for (OutsideJson& statement : finding.evaluated_statements) {
    redact_statement_value(statement, "", placeholders);
  }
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
    redact_evaluation(finding, placeholders);
    // Statement ids and context values name accounts, principals and resources.
    finding.matched_statements.clear();
    finding.request_context.clear();
    finding.missing_context.clear();
  }
  // One remediation per finding with a known cause, in finding order: the
  // guidance that names the finding's policy, statements and organization
  // target is written again from the redacted finding.
  std::size_t next = 0;
  for (const AuthorizationFinding& finding : diagnosis.authorization) {
    if (next == diagnosis.remediation.size()) {
      break;
    }
    if (std::optional<Remediation> redone = remediation_for(finding)) {
      diagnosis.remediation[next++].guidance = std::move(redone->guidance);
    }
  }
  for (Remediation& remediation : diagnosis.remediation) {
    if (remediation.candidate_for) {
      remediation.candidate_for = placeholders.of(Placeholders::Kind::policy, *remediation.candidate_for);
    }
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
    if (remediation.verification) {
      if (remediation.verification->policy) {
        remediation.verification->policy =
          placeholders.of(Placeholders::Kind::policy, *remediation.verification->policy);
      }
      // Why it was not checked may quote an AWS error naming the principal.
      if (remediation.verification->status == VerificationStatus::not_checked) {
        remediation.verification->detail = "the simulation with the candidate did not run (detail redacted).";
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
