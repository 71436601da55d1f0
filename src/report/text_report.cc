#include "report/text_report.h"

#include "model/arn.h"
#include "model/classify.h"
#include "report/json_report.h"
#include "util/text.h"

#include <string_view>

namespace report {

namespace {

using model::AuthorizationFinding;
using model::Diagnosis;
using model::Remediation;

// A value of the record on one line of the report: whatever it holds that
// could end the line or reorder it is written escaped (util::escape_for_report).
struct Field
{
  std::string_view text;
};

// A value of several lines (an error message): its line breaks stay, what
// could rewrite or reorder a line is escaped.
struct Lines
{
  std::string_view text;
};

class Writer
{
public:
  Writer(util::OutputSink& sink, Colour colour, model::FailureKind kind) : m_sink(sink), m_colour(colour), m_kind(kind)
  {
  }
  // The report's first line, between its blank lines; its fields are
  // streamed between the two calls, never copied into one string.
  Writer& begin_headline()
  {
    m_sink.write("\n");
    if (m_colour == Colour::on) {
      m_sink.write(headline_colour(m_kind));
    }
    return *this;
  }
  Writer& end_headline()
  {
    if (m_colour == Colour::on) {
      m_sink.write(kColourEnd);
    }
    m_sink.write("\n\n");
    m_newline_last = m_blank_line_last = true;
    return *this;
  }
  Writer& headline(std::string_view text)
  {
    begin_headline();
    m_sink.write(text);
    return end_headline();
  }
  Writer& operator<<(std::string_view text)
  {
    m_sink.write(text);
    if (!text.empty()) {
      m_blank_line_last = text.size() >= 2 ? text.substr(text.size() - 2) == "\n\n"
                                           : text == "\n" && m_newline_last;
      m_newline_last = text.back() == '\n';
    }
    return *this;
  }
  Writer& operator<<(std::size_t number)
  {
    m_sink.write(std::to_string(number));
    m_newline_last = m_blank_line_last = false;
    return *this;
  }
  Writer& operator<<(Field field)
  {
    util::escape_for_report(field.text, util::LineBreaks::escape, [this](std::string_view part) { m_sink.write(part); });
    m_newline_last = m_blank_line_last = false;
    return *this;
  }
  Writer& operator<<(Lines lines)
  {
    util::escape_for_report(lines.text, util::LineBreaks::keep, [this](std::string_view part) { m_sink.write(part); });
    m_newline_last = !lines.text.empty() && lines.text.back() == '\n';
    m_blank_line_last = false;
    return *this;
  }
  // Whether what was written so far ends with an empty line.
  bool blank_line_last() const { return m_blank_line_last; }

private:
  util::OutputSink& m_sink;
  Colour m_colour;
  model::FailureKind m_kind;
  bool m_newline_last = false;
  bool m_blank_line_last = false;
};

void error_line(Writer& out, const Diagnosis& d)
{
  if (d.error) {
    out << Field{d.error->code} << ": " << Lines{d.error->message} << "\n\n";
  }
}

void policy_check_block(Writer& out, const Remediation& remediation)
{
  if (remediation.policy_validation) {
    out << "Policy resource check\n"
        << "  " << model::wording(remediation.policy_validation->status) << ": "
        << Field{remediation.policy_validation->detail} << "\n\n";
  }
}

void candidate_policy_lines(Writer& out, const model::CandidatePolicy& policy, std::string_view prefix)
{
  util::StringSink document;
  JsonWriter json(document);
  write_candidate_policy(json, policy);
  std::string_view rest = document.text();
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    out << prefix << rest.substr(0, newline) << "\n";
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  }
}

std::string_view principal_label(model::PrincipalType type)
{
  switch (type) {
  case model::PrincipalType::assumed_role:
  case model::PrincipalType::role:
    return "Role";
  case model::PrincipalType::user:
    return "User";
  default:
    return "Principal";
  }
}

const Remediation* remediation_of(const Diagnosis& d, const AuthorizationFinding& finding)
{
  for (const Remediation& remediation : d.remediation) {
    if (remediation.action == finding.action && remediation.resource == finding.resource) {
      return &remediation;
    }
  }
  return nullptr;
}

void notes_block(Writer& out, const Diagnosis& d, std::string_view heading)
{
  if (d.notes.empty()) {
    return;
  }
  out << heading << "\n";
  for (const std::string& note : d.notes) {
    out << "  " << Field{note} << "\n";
  }
  out << "\n";
}

void list_block(Writer& out, std::string_view heading, const std::vector<std::string>& items)
{
  if (items.empty()) {
    return;
  }
  out << heading << "\n";
  for (const std::string& item : items) {
    out << "  " << Field{item} << "\n";
  }
  out << "\n";
}

void authentication(Writer& out, const Diagnosis& d)
{
  out.headline(failure_headline(model::FailureKind::authentication));
  if (d.error) {
    if (model::names_expired_session(d.error->code, d.error->message)) {
      out << "Your AWS session expired.\n\n";
    } else {
      error_line(out, d);
    }
  }
  out << "This is not evidence that an IAM permission is missing.\n";
}

void plain_failure(Writer& out, const Diagnosis& d)
{
  out.headline(failure_headline(d.failure_kind));
  error_line(out, d);
  out << failure_sentence(d.failure_kind) << "\n";
}

// Where an SCP or RCP that decided sits: "an SCP attached to ou-…".
void attached_line(Writer& out, const AuthorizationFinding& finding)
{
  if (!finding.attached_to || !finding.cause) {
    return;
  }
  const bool scp = *finding.cause == model::DenialCause::service_control_policy;
  if (!scp && *finding.cause != model::DenialCause::resource_control_policy) {
    return;
  }
  const std::string_view id = model::organizations_target_id(*finding.attached_to);
  if (finding.decision == model::Decision::implicit_deny) {
    out << "  where: the " << (scp ? "SCPs" : "RCPs") << " attached to " << Field{id} << " (none allows it)\n";
  } else {
    out << "  where: an " << (scp ? "SCP" : "RCP") << " attached to " << Field{id} << "\n";
  }
}

// The cause of one denial and the policy that caused it, when known.
void cause_block(Writer& out, const AuthorizationFinding& finding, std::string_view heading)
{
  if (!finding.cause) {
    return;
  }
  out << heading << "\n  " << model::reason_wording(*finding.cause) << "\n";
  if (finding.policy) {
    out << "  policy: " << Field{*finding.policy} << "\n";
  }
  if (finding.grant_id) {
    out << "  KMS grant: " << Field{*finding.grant_id} << "\n";
  }
  if (!finding.statement_ids.empty()) {
    out << (finding.statement_ids.size() == 1 ? "  statement: " : "  statements: ");
    for (std::size_t i = 0; i < finding.statement_ids.size(); ++i) {
      out << (i == 0 ? "" : ", ") << Field{finding.statement_ids[i]};
    }
    out << "\n";
  }
  attached_line(out, finding);
  out << "\n";
}

bool has_known_cause(const AuthorizationFinding& finding)
{
  return finding.cause && *finding.cause != model::DenialCause::unknown;
}

// Standard layout: the denial, who is denied, each check with its reason and
// what to do about it.

void unknown_denial(Writer& out, const Diagnosis& d)
{
  out.headline("ACCESS DENIED");
  error_line(out, d);
  out << "Exact denial reason unknown.\n";
}

void denied_headline(Writer& out, const Diagnosis& d)
{
  if (d.authorization.size() >= 2) {
    out.headline("DENIED: " + std::to_string(d.authorization.size()) + " authorization checks");
    return;
  }
  const AuthorizationFinding& only = d.authorization.front();
  out.begin_headline() << "DENIED";
  if (only.action) {
    out << ": " << Field{*only.action};
  }
  if (only.resource) {
    out << " on " << Field{*only.resource};
  }
  out.end_headline();
}

// Who is denied; the administrator request of a candidate policy names the
// principal itself.
void principal_block(Writer& out, const Diagnosis& d)
{
  for (const Remediation& remediation : d.remediation) {
    if (remediation.candidate_policy) {
      return;
    }
  }
  if (d.identity) {
    out << principal_label(d.identity->principal_type) << "\n"
        << "  " << Field{model::administrator_principal(*d.identity)} << "\n\n";
  }
}

void request_block(Writer& out, std::size_t index, const AuthorizationFinding& finding)
{
  out << "Request " << index + 1 << "\n"
      << "  action: " << Field{finding.action.value_or("unknown")} << "\n"
      << "  resource: " << Field{finding.resource.value_or("not reported by AWS")} << "\n\n";
}

void administrator_request(Writer& out, const Diagnosis& d, const AuthorizationFinding& finding,
                           const model::CandidatePolicy& policy)
{
  out << "SEND TO YOUR AWS ADMIN\n";
  if (d.identity) {
    out << "  Principal: " << Field{model::administrator_principal(*d.identity)} << "\n";
  }
  if (finding.action) {
    out << "  Missing: " << Field{*finding.action} << " on "
        << Field{finding.resource.value_or("an unreported resource")} << "\n";
  }
  if (remediation_of(d, finding) != nullptr && remediation_of(d, finding)->candidate_for) {
    out << "  Add to the permissions boundary: " << Field{*remediation_of(d, finding)->candidate_for} << "\n";
  }
  out << "\n  Candidate policy (administrator review required):\n";
  candidate_policy_lines(out, policy, "    ");
  out << "\nCandidate only\u2014administrator review required; other policy layers may still deny the "
         "request.\n\n";
}

void next_step(Writer& out, const Diagnosis& d, const AuthorizationFinding& finding)
{
  const Remediation* remediation = remediation_of(d, finding);
  if (remediation == nullptr) {
    return;
  }
  if (remediation->candidate_policy) {
    administrator_request(out, d, finding, *remediation->candidate_policy);
  } else {
    out << "NEXT STEP\n  " << Field{remediation->guidance} << "\n\n";
  }
  policy_check_block(out, *remediation);
}

void authorization_standard(Writer& out, const Diagnosis& d)
{
  if (d.authorization.empty()) {
    unknown_denial(out, d);
    notes_block(out, d, "Important");
    return;
  }
  denied_headline(out, d);
  principal_block(out, d);
  for (std::size_t i = 0; i < d.authorization.size(); ++i) {
    const AuthorizationFinding& finding = d.authorization[i];
    if (d.authorization.size() >= 2) {
      request_block(out, i, finding);
    }
    cause_block(out, finding, "Reason");
    next_step(out, d, finding);
  }
  notes_block(out, d, "Important");
}

// Verbose layout: the denial, the identity, every check with its evidence,
// then every remediation in full.

void access_denied_headline(Writer& out, const Diagnosis& d)
{
  out.begin_headline() << "ACCESS DENIED";
  if (d.authorization.size() == 1 && d.authorization.front().action) {
    out << ": " << Field{*d.authorization.front().action};
    if (d.authorization.front().resource) {
      out << " on " << Field{*d.authorization.front().resource};
    }
  }
  out.end_headline();
}

void identity_block(Writer& out, const Diagnosis& d)
{
  if (!d.identity) {
    return;
  }
  const model::CallerIdentity& identity = *d.identity;
  out << "Identity\n"
      << "  account: " << Field{identity.account_id} << "\n"
      << "  principal: " << Field{identity.role_name.value_or(identity.user_name.value_or(identity.arn))} << "\n";
  if (identity.session_name) {
    out << "  session: " << Field{*identity.session_name} << "\n";
  }
  out << "\n";
}

void check_block(Writer& out, std::size_t index, const AuthorizationFinding& finding)
{
  out << "Authorization check " << index + 1 << "\n";
  if (finding.action) {
    out << "  action: " << Field{*finding.action} << "\n";
  }
  if (finding.resource) {
    out << "  resource: " << Field{*finding.resource} << "\n";
  }
  out << "\n";
}

// The deciding policy's statements as AWS evaluated them, as JSON.
void evaluated_statements_block(Writer& out, const AuthorizationFinding& finding)
{
  if (finding.evaluated_statements.empty()) {
    return;
  }
  out << "Policy statements as evaluated\n";
  for (const model::OutsideJson& statement : finding.evaluated_statements) {
    util::StringSink document;
    JsonWriter json(document);
    write_outside_json(json, statement);
    std::string_view rest = document.text();
    while (!rest.empty()) {
      const std::size_t newline = rest.find('\n');
      out << "  " << Field{rest.substr(0, newline)} << "\n";
      rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    }
  }
  out << "\n";
}

// Where the finding comes from and what that is worth.
void evidence_block(Writer& out, const AuthorizationFinding& finding)
{
  list_block(out, "Could not verify runtime context", finding.missing_context);
  out << "Evidence\n  " << model::wording(finding.evidence_source) << " (" << model::wording(finding.confidence)
      << ")\n\n";
  list_block(out, "Matched policy statements", finding.matched_statements);
  list_block(out, "Request context", finding.request_context);
  list_block(out, "Authorization checks", finding.checks);
  evaluated_statements_block(out, finding);
  if (finding.evidence_source == model::EvidenceSource::aws_error &&
      finding.confidence == model::Confidence::reported && has_known_cause(finding)) {
    out << "AWS already identified this cause; IAM simulation was not required.\n\n";
  }
  if (finding.decision == model::Decision::allowed) {
    out << "SIMULATION ALLOWS THIS REQUEST\n"
        << "But the live request failed and could not be fully reproduced.\n"
        << "Result: INCOMPLETE\n\n";
  }
}

void unknown_reason_block(Writer& out, const Diagnosis& d)
{
  if (d.error) {
    out << "AWS error\n  " << Field{d.error->code} << ": " << Lines{d.error->message} << "\n\n";
  }
  out << "RESULT\n  Exact denial reason unknown.\n\n";
}

void credential_source_block(Writer& out, const Diagnosis& d)
{
  if (d.credential_source) {
    out << "Credential source\n  " << Field{*d.credential_source} << "\n\n";
  }
}

void remediation_blocks(Writer& out, const Diagnosis& d, const Remediation& remediation)
{
  out << "What to do next\n  " << Field{remediation.guidance} << "\n\n";
  if (remediation.action) {
    out << "Administrator handoff\n";
    if (d.identity) {
      out << "  principal: " << Field{model::administrator_principal(*d.identity)} << "\n";
    }
    out << "  action: " << Field{*remediation.action} << "\n"
        << "  resource: " << Field{remediation.resource.value_or("not reported by AWS")} << "\n\n";
  }
  if (remediation.candidate_policy) {
    if (remediation.candidate_for) {
      out << "Candidate for the permissions boundary " << Field{*remediation.candidate_for}
          << " (administrator review required)\n";
    } else {
      out << "Candidate policy (administrator review required)\n";
    }
    candidate_policy_lines(out, *remediation.candidate_policy, "  ");
    out << "  This addresses the reported denial only; another policy layer may still block the request.\n\n";
  }
  policy_check_block(out, remediation);
}

// Whether the evidence falls short of a complete answer.
bool incomplete(const Diagnosis& d)
{
  if (d.authorization.empty()) {
    return true;
  }
  for (const AuthorizationFinding& finding : d.authorization) {
    if (finding.confidence == model::Confidence::incomplete || !has_known_cause(finding)) {
      return true;
    }
  }
  return false;
}

void authorization_verbose(Writer& out, const Diagnosis& d)
{
  access_denied_headline(out, d);
  identity_block(out, d);
  for (std::size_t i = 0; i < d.authorization.size(); ++i) {
    const AuthorizationFinding& finding = d.authorization[i];
    if (d.authorization.size() >= 2) {
      check_block(out, i, finding);
    }
    cause_block(out, finding, "Cause");
    evidence_block(out, finding);
  }
  if (d.authorization.empty()) {
    unknown_reason_block(out, d);
  }
  credential_source_block(out, d);
  for (const Remediation& remediation : d.remediation) {
    remediation_blocks(out, d, remediation);
  }
  notes_block(out, d, "Notes");
  if (incomplete(d)) {
    out << "deniscope could not obtain complete AWS authorization details.\n";
  }
}

// --- client-side monitoring: the calls the command made.
void calls_block(Writer& out, const Diagnosis& d)
{
  if (d.calls.empty()) {
    return;
  }
  out << (out.blank_line_last() ? "" : "\n") << "AWS calls made by the command (as its SDK recorded them)\n";
  for (const model::CallRow& row : d.calls) {
    out << "  " << Field{row.service} << " " << Field{row.operation};
    if (!row.region.empty()) {
      out << " " << Field{row.region};
    }
    if (row.status) {
      out << " " << std::to_string(*row.status);
    }
    if (!row.error_code.empty()) {
      out << " " << Field{row.error_code};
    }
    if (row.count > 1) {
      out << " (" << std::to_string(row.count) << " times)";
    }
    out << "\n";
  }
}

} // namespace

std::string_view failure_headline(model::FailureKind kind)
{
  switch (kind) {
  case model::FailureKind::authentication: return "AUTHENTICATION FAILURE";
  case model::FailureKind::configuration: return "AWS CONFIGURATION FAILURE";
  case model::FailureKind::network: return "AWS NETWORK FAILURE";
  case model::FailureKind::resource_not_found: return "AWS RESOURCE NOT FOUND";
  case model::FailureKind::throttling: return "AWS REQUEST THROTTLED";
  case model::FailureKind::authorization: return "ACCESS DENIED";
  case model::FailureKind::other: break;
  }
  return "COMMAND FAILED";
}

std::string_view failure_sentence(model::FailureKind kind)
{
  switch (kind) {
  case model::FailureKind::authentication:
  case model::FailureKind::resource_not_found: return "This is not evidence that an IAM permission is missing.";
  case model::FailureKind::configuration: return "Fix the local AWS CLI configuration before investigating IAM.";
  case model::FailureKind::network: return "The request did not produce evidence of an IAM denial.";
  case model::FailureKind::throttling:
    return "AWS limited the request rate, not the permissions: retry with backoff, use the AWS CLI's adaptive "
           "retry mode (AWS_RETRY_MODE=adaptive) or lower the request rate.";
  case model::FailureKind::authorization:
  case model::FailureKind::other: break;
  }
  return "deniscope found no reliable evidence of an IAM denial.";
}

std::string_view headline_colour(model::FailureKind kind)
{
  // Bold red for a denial, bold yellow for what is not a permission problem.
  return kind == model::FailureKind::authorization ? "\x1b[1;31m" : "\x1b[1;33m";
}

std::string render_text_report(const Diagnosis& d, Verbosity verbosity)
{
  util::StringSink sink;
  write_text_report(d, verbosity, sink);
  return sink.text();
}

void write_text_report(const Diagnosis& d, Verbosity verbosity, util::OutputSink& sink)
{
  write_text_report(d, verbosity, Colour::off, sink);
}

void write_text_report(const Diagnosis& d, Verbosity verbosity, Colour colour, util::OutputSink& sink)
{
  Writer out(sink, colour, d.failure_kind);
  switch (d.failure_kind) {
  case model::FailureKind::authentication:
    authentication(out, d);
    break;
  case model::FailureKind::configuration:
  case model::FailureKind::network:
  case model::FailureKind::resource_not_found:
  case model::FailureKind::throttling:
    plain_failure(out, d);
    // The retries the SDK recorded.
    if (d.failure_kind == model::FailureKind::throttling && !d.notes.empty()) {
      out << "\n";
      notes_block(out, d, "Important");
    }
    break;
  case model::FailureKind::other:
    plain_failure(out, d);
    break;
  case model::FailureKind::authorization:
    if (verbosity == Verbosity::verbose) {
      authorization_verbose(out, d);
    } else {
      authorization_standard(out, d);
    }
    break;
  }
  if (verbosity == Verbosity::verbose) {
    calls_block(out, d);
  }
}

} // namespace report
