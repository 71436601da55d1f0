#include "report/text_report.h"

#include "model/arn.h"
#include "model/classify.h"
#include "report/json_report.h"
#include "util/text.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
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

// The profile the failed command used, as its credential source names it.
std::optional<std::string> profile_of(const Diagnosis& d)
{
  if (!d.credential_source) {
    return std::nullopt;
  }
  for (std::string_view lead : {std::string_view("AWS CLI --profile "), std::string_view("AWS_PROFILE=")}) {
    if (util::starts_with(*d.credential_source, lead)) {
      return d.credential_source->substr(lead.size());
    }
  }
  return std::nullopt;
}

// The host of the first "endpoint URL" an AWS CLI network error quotes.
std::optional<std::string> endpoint_host(std::string_view message)
{
  const std::size_t at = message.find("endpoint URL: ");
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = message.substr(at + std::string_view("endpoint URL: ").size());
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
  }
  const std::size_t scheme = rest.find("://");
  if (scheme == std::string_view::npos || scheme > 8) {
    return std::nullopt;
  }
  rest.remove_prefix(scheme + 3);
  const std::size_t end = rest.find_first_of("/:\"?# \n");
  const std::string_view host = rest.substr(0, end);
  return host.empty() ? std::nullopt : std::optional<std::string>(host);
}

bool code_is(const Diagnosis& d, std::initializer_list<std::string_view> codes)
{
  if (!d.error) {
    return false;
  }
  const std::string_view code = d.error->code;
  return std::any_of(codes.begin(), codes.end(), [&](std::string_view c) { return code == c; });
}


void next_step_line(Writer& out, const Diagnosis& d)
{
  if (const std::string step = failure_next_step(d); !step.empty()) {
    out << "\nNEXT STEP\n  " << Field{step} << "\n";
  }
}

void authentication(Writer& out, const Diagnosis& d)
{
  out.headline(failure_headline(model::FailureKind::authentication));
  if (d.error && model::is_clock_skew(d.error->code, d.error->message)) {
    out << "AWS refused the request's time: the system clock is off. Correct the system clock (turn on time "
           "synchronisation) and retry.\n\n";
  } else if (d.error && model::names_expired_session(d.error->code, d.error->message)) {
    out << "Your AWS session expired.\n\n";
  }
  // AWS's own text, with its hint.
  error_line(out, d);
  out << "This is not evidence that an IAM permission is missing.\n";
  next_step_line(out, d);
}

void plain_failure(Writer& out, const Diagnosis& d)
{
  out.headline(failure_headline(d.failure_kind));
  error_line(out, d);
  out << failure_sentence(d.failure_kind) << "\n";
  next_step_line(out, d);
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

void credential_source_block(Writer& out, const Diagnosis& d)
{
  if (d.credential_source) {
    out << "Credential source\n  " << Field{*d.credential_source} << "\n\n";
  }
}

bool has_known_cause(const AuthorizationFinding& finding)
{
  return finding.cause && *finding.cause != model::DenialCause::unknown;
}

// What IAM's simulation allowing a denied request means.
constexpr std::string_view simulation_allows =
  "IAM's simulation allows this request for your identity policies, so a policy that the simulation cannot see "
  "denies it: the bucket policy, a KMS key policy, a VPC endpoint policy, a resource control policy or a session "
  "policy.";

// One layout, with or without its details: the denial, who is denied, then
// for each check which layer denied it (or that this is not known and what
// the evidence says), where that comes from and how sure it is, and the next
// step with its owner. The verbose report adds detail blocks between these
// headings and never changes or reorders them.
class AuthorizationReport
{
public:
  AuthorizationReport(Writer& out, const Diagnosis& d, bool verbose) : m_out(out), m_d(d), m_verbose(verbose) {}

  void write()
  {
    headline();
    if (m_d.authorization.empty()) {
      error_line(m_out, m_d);
    } else if (m_verbose && m_d.error) {
      m_out << "AWS error\n  " << Field{m_d.error->code} << ": " << Lines{m_d.error->message} << "\n\n";
    }
    principal();
    if (m_d.authorization.empty()) {
      m_out << "Reason\n  not known: AWS did not say which action or policy denied the request.\n\n";
      unknown_next_step();
    }
    for (std::size_t i = 0; i < m_d.authorization.size(); ++i) {
      const AuthorizationFinding& finding = m_d.authorization[i];
      if (m_d.authorization.size() >= 2) {
        request(i, finding);
      }
      reason(finding);
      evidence(finding);
      next_step(finding);
    }
    if (m_verbose) {
      credential_source_block(m_out, m_d);
    }
    notes_block(m_out, m_d, "Important");
    if (m_verbose && incomplete()) {
      m_out << "deniscope could not obtain complete AWS authorization details.\n";
    }
  }

private:
  void headline()
  {
    if (m_d.authorization.empty()) {
      m_out.headline("ACCESS DENIED");
      return;
    }
    if (m_d.authorization.size() >= 2) {
      m_out.headline("DENIED: " + std::to_string(m_d.authorization.size()) + " authorization checks");
      return;
    }
    const AuthorizationFinding& only = m_d.authorization.front();
    m_out.begin_headline() << "DENIED";
    if (only.action) {
      m_out << ": " << Field{*only.action};
    }
    if (only.resource) {
      m_out << " on " << Field{*only.resource};
    }
    m_out.end_headline();
  }

  // Who is denied; the verbose report adds the account and the session.
  void principal()
  {
    if (!m_d.identity) {
      return;
    }
    const model::CallerIdentity& identity = *m_d.identity;
    m_out << principal_label(identity.principal_type) << "\n"
          << "  " << Field{model::administrator_principal(identity)} << "\n";
    if (m_verbose) {
      // None when the text redacted it.
      if (!identity.account_id.empty()) {
        m_out << "  account: " << Field{identity.account_id} << "\n";
      }
      if (identity.session_name) {
        m_out << "  session: " << Field{*identity.session_name} << "\n";
      }
    }
    m_out << "\n";
  }

  void request(std::size_t index, const AuthorizationFinding& finding)
  {
    m_out << "Request " << index + 1 << "\n"
          << "  action: " << Field{finding.action.value_or("unknown")} << "\n"
          << "  resource: " << Field{finding.resource.value_or("not reported by AWS")} << "\n\n";
  }

  // The layer that denied, or that it is not known and what the evidence says.
  void reason(const AuthorizationFinding& finding)
  {
    m_out << "Reason\n";
    if (finding.decision == model::Decision::allowed) {
      m_out << "  not known: " << simulation_allows << "\n";
    } else if (const std::string words = model::decision_reason(finding);
               !words.empty() && (has_known_cause(finding) || finding.decision != model::Decision::unknown)) {
      m_out << "  " << words << "\n";
    } else {
      m_out << "  not known: AWS reported the denial without naming the policy that denied it.\n";
    }
    if (finding.policy) {
      // Only a simulation names the statement that decided.
      const bool statement = finding.decision == model::Decision::explicit_deny &&
                             finding.evidence_source == model::EvidenceSource::policy_simulation;
      m_out << (statement ? "  matched statement: " : "  policy: ")
            << Field{model::matched_policy_wording(finding)} << "\n";
    }
    if (finding.grant_id) {
      m_out << "  KMS grant: " << Field{*finding.grant_id} << "\n";
    }
    if (!finding.statement_ids.empty()) {
      m_out << (finding.statement_ids.size() == 1 ? "  statement: " : "  statements: ");
      for (std::size_t i = 0; i < finding.statement_ids.size(); ++i) {
        m_out << (i == 0 ? "" : ", ") << Field{finding.statement_ids[i]};
      }
      m_out << "\n";
    }
    attached_line(m_out, finding);
    m_out << "\n";
  }

  // Where the finding comes from and how sure it is; the verbose report adds
  // what the evidence holds besides.
  void evidence(const AuthorizationFinding& finding)
  {
    m_out << "Evidence\n  " << model::wording(finding.evidence_source) << " (" << model::wording(finding.confidence)
          << ")\n\n";
    if (!m_verbose) {
      return;
    }
    list_block(m_out, "Could not verify runtime context", finding.missing_context);
    list_block(m_out, "Matched policy statements", finding.matched_statements);
    list_block(m_out, "Request context", finding.request_context);
    list_block(m_out, "Authorization checks", finding.checks);
    evaluated_statements_block(m_out, finding);
    if (finding.evidence_source == model::EvidenceSource::aws_error &&
        finding.confidence == model::Confidence::reported && has_known_cause(finding)) {
      m_out << "AWS already identified this cause; IAM simulation was not required.\n\n";
    }
  }

  void next_step(const AuthorizationFinding& finding)
  {
    const Remediation* remediation = remediation_of(m_d, finding);
    if (remediation == nullptr) {
      if (finding.decision == model::Decision::allowed) {
        m_out << "NEXT STEP\n  Ask the owner of the resource to review its resource-based policy (the bucket or "
                 "KMS key policy); if it allows the request, review the VPC endpoint policy, the organization's "
                 "resource control policies and the session policy.\n"
              << "  owner: " << model::owner_wording(model::DenialCause::resource_policy) << "\n\n";
      } else if (finding.decision == model::Decision::explicit_deny) {
        m_out << "NEXT STEP\n  An additional Allow will not override an explicit deny. Ask an AWS administrator of "
                 "the account to find and review the statement that denies the request.\n  owner: "
              << model::owner_wording(model::DenialCause::unknown) << "\n\n";
      } else {
        unknown_next_step();
      }
      return;
    }
    const std::string_view owner =
      model::owner_wording(finding.cause.value_or(model::DenialCause::unknown));
    if (remediation->candidate_policy) {
      administrator_request(finding, *remediation->candidate_policy, owner);
    } else {
      m_out << "NEXT STEP\n  " << Field{remediation->guidance} << "\n  owner: " << owner << "\n\n";
    }
    policy_check_block(m_out, *remediation);
    if (remediation->verification) {
      m_out << "Candidate verification\n  " << Field{verification_wording(*remediation->verification)} << "\n";
      if (remediation->verification->cause) {
        m_out << "  next owner: " << model::owner_wording(*remediation->verification->cause) << "\n";
      }
      m_out << "\n";
    }
    if (m_verbose && !remediation->candidate_policy && remediation->action) {
      m_out << "Administrator handoff\n";
      if (m_d.identity) {
        m_out << "  principal: " << Field{model::administrator_principal(*m_d.identity)} << "\n";
      }
      m_out << "  action: " << Field{*remediation->action} << "\n"
            << "  resource: " << Field{remediation->resource.value_or("not reported by AWS")} << "\n\n";
    }
  }

  // Without a known layer: offline, deniscope can ask AWS; after asking, an
  // administrator of the account can look further.
  void unknown_next_step()
  {
    if (!m_d.credential_source) {
      m_out << "NEXT STEP\n  Let deniscope ask AWS: run the command as deniscope run -- aws ..., or pipe its "
               "error to deniscope explain --follow-up.\n\n";
    } else {
      m_out << "NEXT STEP\n  Ask an AWS administrator of the account to look up the denied request in AWS "
               "CloudTrail.\n  owner: "
            << model::owner_wording(model::DenialCause::unknown) << "\n\n";
    }
  }

  void administrator_request(const AuthorizationFinding& finding, const model::CandidatePolicy& policy,
                             std::string_view owner)
  {
    m_out << "SEND TO YOUR AWS ADMIN\n";
    if (m_d.identity) {
      m_out << "  Principal: " << Field{model::administrator_principal(*m_d.identity)} << "\n";
    }
    if (finding.action) {
      m_out << "  Missing: " << Field{*finding.action} << " on "
            << Field{finding.resource.value_or("an unreported resource")} << "\n";
    }
    const Remediation* remediation = remediation_of(m_d, finding);
    if (remediation != nullptr && remediation->candidate_for) {
      m_out << "  Add to the permissions boundary: " << Field{*remediation->candidate_for} << "\n";
    }
    m_out << "  Approver: " << owner << "\n";
    m_out << "\n  Candidate policy (administrator review required):\n";
    candidate_policy_lines(m_out, policy, "    ");
    m_out << "\nCandidate only\u2014administrator review required; other policy layers may still deny the "
             "request.\n\n";
  }

  // Whether the evidence falls short of a complete answer.
  bool incomplete() const
  {
    if (m_d.authorization.empty()) {
      return true;
    }
    for (const AuthorizationFinding& finding : m_d.authorization) {
      if (finding.confidence == model::Confidence::incomplete || !has_known_cause(finding)) {
        return true;
      }
    }
    return false;
  }

  Writer& m_out;
  const Diagnosis& m_d;
  bool m_verbose;
};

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

std::string failure_next_step(const Diagnosis& d)
{
  const std::string lowered = d.error ? util::lower_for_phrase_search(d.error->message) : std::string();
  const std::optional<std::string> profile = profile_of(d);
  const std::string source = d.credential_source.value_or("");
  // A signature too far from AWS's time: the clock, whatever the kind.
  if (code_is(d, {"RequestTimeTooSkewed"}) || util::contains(lowered, "signature expired") ||
      util::contains(lowered, "clock skew")) {
    return "Correct this machine's clock (turn on time synchronisation, for example timedatectl set-ntp true): "
           "AWS refuses a request signed at a time too far from its own.";
  }
  switch (d.failure_kind) {
  case model::FailureKind::authentication:
    if (util::contains(lowered, "sso")) {
      return profile ? "Sign in again: aws sso login --profile " + *profile
                     : std::string("Sign in again: aws sso login --profile NAME, with the profile the command used "
                                   "(without --profile for the default profile).");
    }
    if (code_is(d, {"NoCredentialsError", "NoCredentialsFound", "CredentialsProviderError", "NoCredentialProviders"}) ||
        util::contains(lowered, "unable to locate credentials") || util::contains(lowered, "no credential")) {
      return "The AWS CLI looks for credentials in the variables AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, then "
             "in the profile (--profile, AWS_PROFILE or \"default\") of ~/.aws/credentials and ~/.aws/config "
             "(AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE name other files), then in container and instance "
             "metadata: set one up with aws configure or aws configure sso.";
    }
    if (!source.empty() && source != "AWS default credential chain") {
      return "The credentials came from " + source +
             ": renew or replace them there (aws configure list shows where each value comes from).";
    }
    if (source.empty()) {
      return "Renew or replace the credentials the command used (aws configure list shows where the AWS CLI "
             "finds them).";
    }
    return "The credentials came from the AWS CLI's default chain (the variables AWS_ACCESS_KEY_ID, "
           "AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN, else the default profile): renew or replace them there "
           "(aws configure list shows which one was used).";
  case model::FailureKind::configuration: {
    const std::size_t found = d.error ? d.error->message.find("The config profile (") : std::string::npos;
    if (found != std::string::npos) {
      const std::size_t start = found + std::string_view("The config profile (").size();
      const std::size_t end = d.error->message.find(") could not be found", start);
      const std::string name = d.error->message.substr(start, end == std::string::npos ? 0 : end - start);
      return "No profile " + name +
             " is in ~/.aws/config or ~/.aws/credentials: aws configure list-profiles lists the profiles that exist.";
    }
    if (util::contains(lowered, "region")) {
      return "Name a region: --region, the AWS_REGION variable, or the profile's region (aws configure set region "
             "REGION).";
    }
    return {};
  }
  case model::FailureKind::network:
    if (const std::optional<std::string> host = d.error ? endpoint_host(d.error->message) : std::nullopt) {
      // An AWS host names its region, which may not exist.
      const bool aws_host = std::string_view(*host).ends_with(".amazonaws.com");
      return "Check that " + *host + " resolves and can be reached from here (DNS, proxy, firewall or VPN)" +
             (aws_host ? ", and that its region exists." : ".");
    }
    return "Check the network path to AWS from here (DNS, proxy, firewall or VPN).";
  default: break;
  }
  return {};
}

std::string verification_wording(const model::CandidateVerification& verification)
{
  switch (verification.status) {
  case model::VerificationStatus::verified:
    return "verified: IAM's simulation allows the request with the candidate added.";
  case model::VerificationStatus::still_denied: {
    std::string words = "still denied with the candidate added: " + verification.detail;
    if (verification.policy) {
      words += " (" + *verification.policy + ")";
    }
    return words + "; the candidate alone will not fix it.";
  }
  case model::VerificationStatus::not_checked: break;
  }
  return "not checked: " + verification.detail;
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
    if ((d.failure_kind == model::FailureKind::throttling || d.failure_kind == model::FailureKind::configuration) &&
        !d.notes.empty()) {
      out << "\n";
      notes_block(out, d, "Important");
    }
    break;
  case model::FailureKind::other:
    if (d.no_aws_error) {
      out.headline(kNoAwsErrorHeadline);
      error_line(out, d);
      out << kNoAwsErrorSentence << "\n";
      break;
    }
    plain_failure(out, d);
    break;
  case model::FailureKind::authorization:
    AuthorizationReport(out, d, verbosity == Verbosity::verbose).write();
    break;
  }
  if (verbosity == Verbosity::verbose) {
    calls_block(out, d);
  }
}

} // namespace report
