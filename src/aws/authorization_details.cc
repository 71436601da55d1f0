#include "aws/authorization_details.h"

#include "aws/cli_answer.h"
#include "aws/cli_argument.h"
#include "aws/cli_version.h"
#include "aws/cli_words.h"
#include "aws/error_parser.h"
#include "model/arn.h"
#include "model/classify.h"
#include "runner/invoker.h"
#include "util/text.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace aws {

namespace {

using model::AuthorizationFinding;
using model::cause_from_policy_type;
using model::Decision;
using model::decision_from_effect;
using nlohmann::json;

// What the policy table says about one policy.
struct PolicyInfo
{
  std::string type;
  // Built from a KMS key policy or a KMS grant (its policySource).
  bool from_kms = false;
  std::optional<std::string> grant_id;
};

struct PolicyTable
{
  // By uri; a later entry for the same uri wins.
  std::map<std::string, PolicyInfo> by_uri;
  // The one permissions boundary the answer lists, if it lists exactly one.
  std::optional<std::string> boundary;
};

const json* member_of(const json& object, const char* name)
{
  return object.is_object() && object.contains(name) ? &object[name] : nullptr;
}

const json* array_member(const json& object, const char* name)
{
  const json* member = member_of(object, name);
  return member != nullptr && member->is_array() ? member : nullptr;
}

PolicyInfo policy_info(const json& policy, std::string type)
{
  PolicyInfo info;
  info.type = std::move(type);
  const json* source = member_of(policy, "policySource");
  if (source != nullptr && source->is_object()) {
    // Unknown source kinds and keys are ignored; a KMS one names KMS.
    for (const char* name : {"type", "typeName"}) {
      const std::optional<std::string> word = string_member(*source, name);
      info.from_kms = info.from_kms || (word && util::contains(util::to_lower_ascii(*word), "kms"));
    }
    info.grant_id = string_member(*source, "grantId");
    info.from_kms = info.from_kms || info.grant_id.has_value();
  }
  return info;
}

PolicyTable policy_table(const json& answer)
{
  PolicyTable table;
  const json* policies = array_member(answer, "policies");
  if (policies == nullptr) {
    return table;
  }
  std::vector<std::string> boundaries;
  for (const json& policy : *policies) {
    std::optional<std::string> uri = string_member(policy, "uri");
    std::optional<std::string> type = string_member(policy, "type");
    if (uri && type) {
      if (*type == "PERMISSIONS_BOUNDARY" &&
          std::find(boundaries.begin(), boundaries.end(), *uri) == boundaries.end()) {
        boundaries.push_back(*uri);
      }
      table.by_uri[*uri] = policy_info(policy, std::move(*type));
    }
  }
  if (boundaries.size() == 1) {
    table.boundary = boundaries.front();
  }
  return table;
}

// Whether a matched statement's effect is a deny. The answer writes a
// statement's effect as "DENY"; an explicit deny evaluation is explained by
// the policy holding such a statement.
bool is_deny_statement(const json& statement, Decision decision)
{
  const std::optional<std::string> effect = string_member(statement, "evaluatedEffect");
  if (!effect) {
    return false;
  }
  const std::string word = util::to_lower_ascii(*effect);
  return word == "explicit_deny" || (decision == Decision::explicit_deny && word == "deny");
}

bool holds_deny_statement(const json& policy, Decision decision)
{
  const json* statements = array_member(policy, "matchedStatements");
  if (statements == nullptr) {
    return false;
  }
  for (const json& statement : *statements) {
    if (is_deny_statement(statement, decision)) {
      return true;
    }
  }
  return false;
}

// The matched policy that explains a decision: the first holding a deny
// statement, else the first one.
const json* explaining_policy(const json* matched, Decision decision)
{
  if (matched == nullptr || matched->empty()) {
    return nullptr;
  }
  for (const json& policy : *matched) {
    if (holds_deny_statement(policy, decision)) {
      return &policy;
    }
  }
  return &matched->front();
}

// The deprecated reading: the evaluation's own matched policies, the type
// from the policy table.
void read_matched_policies(const json& evaluation, const PolicyTable& table, AuthorizationFinding& finding)
{
  const json* policy = explaining_policy(array_member(evaluation, "matchedPolicies"), finding.decision);
  if (policy != nullptr) {
    finding.policy = string_member(*policy, "uri");
  }
  if (finding.decision != Decision::allowed) {
    const auto entry = finding.policy ? table.by_uri.find(*finding.policy) : table.by_uri.end();
    finding.cause = entry != table.by_uri.end() ? cause_from_policy_type(entry->second.type, finding.decision)
                                                : model::DenialCause::unknown;
  }
}

std::string check_line(const json& check, bool deciding)
{
  std::string line = string_member(check, "checkType").value_or("(no check type)");
  if (const std::optional<std::string> target = string_member(check, "targetArn")) {
    line += " " + std::string(model::organizations_target_id(*target));
  }
  line += ": " + string_member(check, "evaluatedEffect").value_or("(no effect)");
  if (deciding) {
    line += " (decides)";
  }
  return line;
}

// The deciding check: the first explicit deny, else the first implicit one.
const json* deciding_check(const json& checks)
{
  for (Decision wanted : {Decision::explicit_deny, Decision::implicit_deny}) {
    for (const json& check : checks) {
      const std::optional<std::string> effect = string_member(check, "evaluatedEffect");
      if (effect && (*effect == "EXPLICIT_DENY" || *effect == "IMPLICIT_DENY") &&
          decision_from_effect(*effect) == wanted) {
        return &check;
      }
    }
  }
  return nullptr;
}

bool is_kms_key(const std::optional<std::string>& resource)
{
  return resource && resource->rfind("arn:", 0) == 0 && util::contains(*resource, ":kms:");
}

bool is_role_assumption(const AuthorizationFinding& finding)
{
  return finding.action && util::to_lower_ascii(*finding.action).rfind("sts:assumerole", 0) == 0 &&
         finding.resource && util::contains(*finding.resource, ":iam::") && util::contains(*finding.resource, ":role/");
}

model::DenialCause cause_of_check(std::string_view type, const AuthorizationFinding& finding, const PolicyInfo* policy)
{
  using model::DenialCause;
  if (type == "PRINCIPAL") {
    return finding.decision == Decision::explicit_deny ? DenialCause::identity_policy_explicit_deny
                                                       : DenialCause::missing_identity_allow;
  }
  if (type == "PERMISSIONS_BOUNDARY") {
    return DenialCause::permissions_boundary;
  }
  if (type == "SERVICE_CONTROL_POLICY") {
    return DenialCause::service_control_policy;
  }
  if (type == "RESOURCE_CONTROL_POLICY") {
    return DenialCause::resource_control_policy;
  }
  if (type == "VPC_ENDPOINT") {
    return DenialCause::vpc_endpoint_policy;
  }
  if (type == "SESSION") {
    return DenialCause::session_policy;
  }
  if (type == "RESOURCE") {
    if (is_kms_key(finding.resource) || (policy != nullptr && policy->from_kms)) {
      return DenialCause::kms_key_policy;
    }
    return is_role_assumption(finding) ? DenialCause::role_trust_policy : DenialCause::resource_policy;
  }
  return DenialCause::unknown;
}

// The finding that the deciding check gives; true when the check matched a
// policy whose evaluated document is worth fetching.
bool read_deciding_check(const json& check, const PolicyTable& table, AuthorizationFinding& finding)
{
  const std::string type = string_member(check, "checkType").value_or("");
  finding.decision = decision_from_effect(string_member(check, "evaluatedEffect").value_or(""));
  const json* policy = explaining_policy(array_member(check, "matchedPolicies"), finding.decision);
  const PolicyInfo* info = nullptr;
  if (policy != nullptr) {
    finding.policy = string_member(*policy, "uri");
    if (finding.policy) {
      const auto entry = table.by_uri.find(*finding.policy);
      info = entry != table.by_uri.end() ? &entry->second : nullptr;
    }
    if (const json* statements = array_member(*policy, "matchedStatements")) {
      for (const json& statement : *statements) {
        const std::optional<std::string> sid = string_member(statement, "sid");
        if (sid && (finding.decision != Decision::explicit_deny || is_deny_statement(statement, finding.decision))) {
          finding.statement_ids.push_back(*sid);
        }
      }
    }
  } else if (type == "PERMISSIONS_BOUNDARY") {
    // Nothing in the boundary allows the request; the answer still names it.
    finding.policy = table.boundary;
  }
  if (info != nullptr && info->grant_id) {
    finding.grant_id = info->grant_id;
  }
  if (type == "SERVICE_CONTROL_POLICY" || type == "RESOURCE_CONTROL_POLICY") {
    finding.attached_to = string_member(check, "targetArn");
  }
  finding.cause = cause_of_check(type, finding, info);
  return policy != nullptr && finding.policy.has_value();
}

struct EvaluationReading
{
  AuthorizationFinding finding;
  bool fetch_policy = false;
};

EvaluationReading read_evaluation(const json& evaluation, const PolicyTable& table)
{
  EvaluationReading reading;
  AuthorizationFinding& finding = reading.finding;
  finding.decision = decision_from_effect(string_member(evaluation, "evaluatedEffect").value_or(""));
  finding.action = string_member(evaluation, "action");
  finding.resource = string_member(evaluation, "resource");
  finding.evidence_source = model::EvidenceSource::request_authorization_details;
  finding.confidence = model::Confidence::verified;

  const json* checks = array_member(evaluation, "checks");
  const json* decider = nullptr;
  if (checks != nullptr && finding.decision != Decision::allowed) {
    decider = deciding_check(*checks);
  }
  if (checks != nullptr) {
    for (const json& check : *checks) {
      finding.checks.push_back(check_line(check, &check == decider));
    }
  }
  if (decider != nullptr) {
    reading.fetch_policy = read_deciding_check(*decider, table, finding);
  } else {
    // No checks (the answer predates them, or the caller is outside the
    // principal's organization), or none that denies.
    read_matched_policies(evaluation, table, finding);
  }
  return reading;
}

std::vector<EvaluationReading> read_page(const json& answer)
{
  std::vector<EvaluationReading> readings;
  const PolicyTable table = policy_table(answer);
  if (const json* evaluations = array_member(answer, "evaluations")) {
    for (const json& evaluation : *evaluations) {
      readings.push_back(read_evaluation(evaluation, table));
    }
  }
  return readings;
}

model::OutsideJson outside_json(const json& value)
{
  model::OutsideJson out;
  using Kind = model::OutsideJson::Kind;
  switch (value.type()) {
  case json::value_t::boolean:
    out.kind = Kind::boolean;
    out.text = value.get<bool>() ? "true" : "false";
    break;
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
  case json::value_t::number_float:
    out.kind = Kind::number;
    out.text = value.dump();
    break;
  case json::value_t::string:
    out.kind = Kind::string;
    out.text = value.get<std::string>();
    break;
  case json::value_t::array:
    out.kind = Kind::array;
    for (const json& element : value) {
      out.elements.push_back(outside_json(element));
    }
    break;
  case json::value_t::object:
    out.kind = Kind::object;
    for (const auto& [name, element] : value.items()) {
      out.names.push_back(name);
      out.elements.push_back(outside_json(element));
    }
    break;
  default:
    break;
  }
  return out;
}

bool is_invalid_command(const util::Result<runner::AwsCliOutput>& call)
{
  return call && !call->success && util::contains(call->standard_error, "argument command: Invalid choice");
}

// "aws-cli/2.9.19" from the first line of `aws --version`.
std::optional<std::string> cli_release(const runner::AwsCliContext& context, std::uint64_t timeout_seconds)
{
  const std::optional<std::string> version = aws_cli_version(*context.executable, timeout_seconds);
  if (!version || version->rfind("aws-cli/", 0) != 0) {
    return std::nullopt;
  }
  return version->substr(0, version->find_first_of(" \t"));
}

std::string no_iam_toolbox_note(const runner::AwsCliContext& context, std::uint64_t timeout_seconds)
{
  const std::optional<std::string> release = cli_release(context, timeout_seconds);
  return "This AWS CLI" + (release ? " (" + *release + ")" : std::string()) +
         " has no iam-toolbox command; a newer AWS CLI v2 reports the exact policy layer.";
}

// The region of an ARN ("arn:aws:kms:eu-west-1:…"); none for global ones.
std::optional<std::string> arn_region(const std::optional<std::string>& resource)
{
  if (!resource || resource->rfind("arn:", 0) != 0) {
    return std::nullopt;
  }
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = resource->find(':', at);
    if (at == std::string::npos) {
      return std::nullopt;
    }
    ++at;
  }
  const std::size_t end = resource->find(':', at);
  if (end == std::string::npos || end == at) {
    return std::nullopt;
  }
  return resource->substr(at, end - at);
}

// The words of one page's call; the note that refuses a value otherwise.
util::Result<std::vector<std::string>> details_words(const std::string& authorization_id,
                                                     const std::optional<std::string>& token)
{
  util::Result<std::string> id_option =
    cli_option(aws_cli::authorization_id_option, authorization_id, CliValue::authorization_id);
  if (!id_option) {
    return util::fail(id_option.error());
  }
  std::vector<std::string> words{std::string(aws_cli::iam_toolbox_service),
                                 std::string(aws_cli::get_request_authorization_details), std::move(*id_option)};
  if (token) {
    util::Result<std::string> token_option = cli_option(aws_cli::next_token_option, *token, CliValue::next_token);
    if (!token_option) {
      return util::fail(token_option.error());
    }
    words.push_back(std::move(*token_option));
  }
  words.emplace_back(aws_cli::output_option);
  words.emplace_back(aws_cli::json_output);
  return words;
}

const CliAnswerTexts kDetailsTexts{"Could not retrieve AWS authorization details: ",
                                   "AWS authorization details exceeded the diagnostic limit.",
                                   "AWS request authorization details were unavailable or not permitted.",
                                   "AWS returned unreadable authorization details."};

// The statements of an evaluated policy document that the Sids name, at
// most `limit` of them; `more` tells whether others were left out.
std::vector<model::OutsideJson> statements_named(const json& document, const std::vector<std::string>& sids,
                                                 std::size_t limit, bool& more)
{
  std::vector<const json*> all;
  if (const json* statement = member_of(document, "Statement")) {
    if (statement->is_array()) {
      for (const json& element : *statement) {
        all.push_back(&element);
      }
    } else if (statement->is_object()) {
      all.push_back(statement);
    }
  }
  if (limit == 0) {
    more = !all.empty();
    return {};
  }
  std::vector<const json*> named;
  for (const json* statement : all) {
    const std::optional<std::string> sid = string_member(*statement, "Sid");
    if (sid && std::find(sids.begin(), sids.end(), *sid) != sids.end()) {
      named.push_back(statement);
    }
  }
  // A Sid that AWS generated for a statement without one is not in the
  // document: every statement is shown.
  if (named.empty()) {
    named = std::move(all);
  }
  more = named.size() > limit;
  std::vector<model::OutsideJson> kept;
  for (std::size_t i = 0; i < named.size() && i < limit; ++i) {
    kept.push_back(outside_json(*named[i]));
  }
  return kept;
}

util::Result<json> fetch_policy_document(const runner::AwsCliContext& context, const std::string& authorization_id,
                                         const std::string& uri, std::uint64_t timeout_seconds)
{
  util::Result<std::string> id_option =
    cli_option(aws_cli::authorization_id_option, authorization_id, CliValue::authorization_id);
  util::Result<std::string> uri_option = cli_option(aws_cli::policy_uri_option, uri, CliValue::policy_uri);
  if (!id_option || !uri_option) {
    return util::fail(!id_option ? id_option.error() : uri_option.error());
  }
  const std::vector<std::string> words{std::string(aws_cli::iam_toolbox_service),
                                       std::string(aws_cli::get_request_authorization_policy),
                                       std::move(*id_option),
                                       std::move(*uri_option),
                                       std::string(aws_cli::output_option),
                                       std::string(aws_cli::json_output)};
  util::Result<json> answer =
    json_answer(runner::invoke_aws_cli(context, words, timeout_seconds),
                {"Could not retrieve the evaluated policy " + uri + ": ",
                 "The evaluated policy " + uri + " exceeded the diagnostic limit.",
                 "The evaluated policy " + uri + " was unavailable or not permitted.",
                 "AWS returned an unreadable evaluated policy " + uri + "."});
  if (!answer) {
    return answer;
  }
  const json* document = member_of(*answer, "policyDocument");
  if (document != nullptr && document->is_string()) {
    json inner = read_json_document(document->get<std::string>());
    if (inner.is_object()) {
      return inner;
    }
  }
  if (document == nullptr || !document->is_object()) {
    return util::fail("AWS returned no document for the evaluated policy " + uri + ".");
  }
  return *document;
}

// The evaluated documents of the deciding policies, at most
// kPolicyFetches of them; the statements go to every finding of the policy.
void add_evaluated_statements(const runner::AwsCliContext& context, const std::string& authorization_id,
                              std::uint64_t timeout_seconds, std::vector<EvaluationReading>& readings,
                              std::vector<std::string>& notes)
{
  std::map<std::string, std::optional<json>> documents;
  // Every finding of a policy shows its statements: a bound on them all
  // keeps many evaluations of one large policy from multiplying it.
  std::size_t shown = 0;
  bool cut = false;
  for (EvaluationReading& reading : readings) {
    if (!reading.fetch_policy) {
      continue;
    }
    const std::string& uri = *reading.finding.policy;
    auto known = documents.find(uri);
    if (known == documents.end()) {
      if (documents.size() == kPolicyFetches) {
        continue;
      }
      util::Result<json> document = fetch_policy_document(context, authorization_id, uri, timeout_seconds);
      if (!document) {
        notes.push_back(document.error());
      }
      known = documents.emplace(uri, document ? std::optional<json>(std::move(*document)) : std::nullopt).first;
    }
    if (known->second) {
      bool more = false;
      reading.finding.evaluated_statements =
        statements_named(*known->second, reading.finding.statement_ids, kStatementsShown - shown, more);
      shown += reading.finding.evaluated_statements.size();
      if (more && !cut) {
        notes.push_back("Only the first " + std::to_string(kStatementsShown) +
                        " evaluated policy statements are shown.");
        cut = true;
      }
    }
  }
}

} // namespace

std::vector<AuthorizationFinding> findings_from_authorization_details(const json& answer)
{
  std::vector<AuthorizationFinding> findings;
  for (EvaluationReading& reading : read_page(answer)) {
    findings.push_back(std::move(reading.finding));
  }
  return findings;
}

std::vector<model::OutsideJson> evaluated_statements(const json& document, const std::vector<std::string>& sids)
{
  bool more = false;
  return statements_named(document, sids, kStatementsShown, more);
}

std::optional<bool> knows_iam_toolbox(const runner::AwsCliContext& context, std::uint64_t timeout_seconds)
{
  if (!context.executable) {
    return std::nullopt;
  }
  // Without its required option the command stops before any request.
  const util::Result<runner::AwsCliOutput> call = runner::invoke_aws_cli(
    context,
    {std::string(aws_cli::iam_toolbox_service),
     std::string(aws_cli::get_request_authorization_details)},
    timeout_seconds);
  if (is_invalid_command(call)) {
    return false;
  }
  if (call && util::contains(call->standard_error, std::string(aws_cli::authorization_id_option))) {
    return true;
  }
  return std::nullopt;
}

namespace {

// The decoded message writes a list as {"items": [...]}; a bare array is
// read the same way.
const json* items_of(const json& list)
{
  if (list.is_array()) {
    return &list;
  }
  if (list.is_object() && list.contains("items") && list["items"].is_array()) {
    return &list["items"];
  }
  return nullptr;
}

// "VisualEditor0 (DENY)" for each matched statement.
std::vector<std::string> matched_statement_ids(const json& decoded)
{
  std::vector<std::string> ids;
  const json* statements = member_of(decoded, "matchedStatements");
  const json* items = statements != nullptr ? items_of(*statements) : nullptr;
  if (items == nullptr) {
    return ids;
  }
  for (const json& statement : *items) {
    std::string id = string_member(statement, "statementId").value_or("");
    if (id.empty()) {
      id = "(statement without an id)";
    }
    if (std::optional<std::string> effect = string_member(statement, "effect")) {
      id += " (" + *effect + ")";
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

// "key: value, value" for each condition key of the request context.
std::vector<std::string> request_context_values(const json& request_context)
{
  std::vector<std::string> lines;
  const json* conditions = member_of(request_context, "conditions");
  const json* items = conditions != nullptr ? items_of(*conditions) : nullptr;
  if (items == nullptr) {
    return lines;
  }
  for (const json& condition : *items) {
    const std::optional<std::string> key = string_member(condition, "key");
    if (!key) {
      continue;
    }
    std::string line = *key + ":";
    const json* values = member_of(condition, "values");
    const json* value_items = values != nullptr ? items_of(*values) : nullptr;
    if (value_items != nullptr) {
      const char* separator = " ";
      for (const json& value : *value_items) {
        if (std::optional<std::string> text = value.is_string() ? value.get<std::string>() : string_member(value, "value")) {
          line += separator + *text;
          separator = ", ";
        }
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace

model::AuthorizationFinding finding_from_decoded_message(const nlohmann::json& decoded)
{
  auto is_true = [&](const char* name) {
    return decoded.is_object() && decoded.contains(name) && decoded[name].is_boolean() && decoded[name].get<bool>();
  };
  const bool allowed = is_true("allowed");
  const bool explicit_deny = is_true("explicitDeny");
  const json& request_context = decoded.is_object() && decoded.contains("context") ? decoded["context"] : decoded;

  AuthorizationFinding finding;
  finding.decision = allowed ? Decision::allowed : explicit_deny ? Decision::explicit_deny : Decision::implicit_deny;
  // The decoded message tells an explicit deny from a missing allow, not
  // which policy type denied.
  finding.cause = model::DenialCause::unknown;
  finding.action = find_string_field(request_context, {"action"});
  finding.resource = find_string_field(request_context, {"resource"});
  finding.matched_statements = matched_statement_ids(decoded);
  finding.request_context = request_context_values(request_context);
  finding.evidence_source = model::EvidenceSource::decoded_authorization_message;
  finding.confidence = model::Confidence::verified;
  return finding;
}

util::Result<AuthorizationDetails>
fetch_request_authorization_details(const runner::AwsCliContext& context, const std::string& authorization_id,
                                    std::uint64_t timeout_seconds, const std::optional<std::string>& resource)
{
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  // AWS keeps the details in the region of the denial.
  runner::AwsCliContext in_region = context;
  if (!in_region.region) {
    in_region.region = arn_region(resource);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  AuthorizationDetails details;
  std::vector<EvaluationReading> readings;
  std::optional<std::string> token;
  std::size_t page = 0;
  for (;; ++page) {
    std::uint64_t left = timeout_seconds;
    if (page > 0) {
      const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      if (remaining.count() < 1) {
        details.notes.push_back("Only the first " + std::to_string(page) +
                                " pages of AWS authorization details were read within the diagnostic time limit.");
        break;
      }
      left = static_cast<std::uint64_t>(remaining.count());
    }
    util::Result<std::vector<std::string>> words = details_words(authorization_id, token);
    if (!words) {
      if (page == 0) {
        return util::fail(words.error());
      }
      details.notes.push_back(words.error());
      break;
    }
    const util::Result<runner::AwsCliOutput> call = runner::invoke_aws_cli(in_region, *words, left);
    if (page == 0 && is_invalid_command(call)) {
      return util::fail(no_iam_toolbox_note(in_region, timeout_seconds));
    }
    util::Result<json> answer = json_answer(call, kDetailsTexts);
    if (!answer) {
      if (page == 0) {
        return util::fail(answer.error());
      }
      details.notes.push_back("AWS authorization details were read up to page " + std::to_string(page) +
                              "; the next page failed: " + answer.error());
      break;
    }
    for (EvaluationReading& reading : read_page(*answer)) {
      readings.push_back(std::move(reading));
    }
    token = string_member(*answer, "nextToken");
    if (!token || token->empty()) {
      break;
    }
    if (page + 1 == kDetailsPages) {
      details.notes.push_back("AWS authorization details had more than " + std::to_string(kDetailsPages) +
                              " pages; only the first " + std::to_string(kDetailsPages) + " were read.");
      break;
    }
  }
  if (readings.empty()) {
    return util::fail(details.notes.empty() ? "AWS authorization details contained no action/resource evaluations."
                                            : details.notes.back());
  }

  add_evaluated_statements(in_region, authorization_id, timeout_seconds, readings, details.notes);
  for (EvaluationReading& reading : readings) {
    details.findings.push_back(std::move(reading.finding));
  }
  return details;
}

util::Result<AuthorizationFinding> decode_authorization_message(const runner::AwsCliContext& context,
                                                                const std::string& encoded_message,
                                                                std::uint64_t timeout_seconds)
{
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  const util::Result<std::string> message_option =
    cli_option(aws_cli::encoded_message_option, encoded_message, CliValue::encoded_message);
  if (!message_option) {
    return util::fail(message_option.error());
  }
  const std::vector<std::string> words{std::string(aws_cli::sts_service),
                                       std::string(aws_cli::decode_authorization_message),
                                       *message_option,
                                       std::string(aws_cli::output_option),
                                       std::string(aws_cli::json_output)};
  util::Result<json> answer =
    json_answer(runner::invoke_aws_cli(context, words, timeout_seconds),
                {"Could not decode the AWS authorization message: ",
                 "Decoded AWS authorization details exceeded the diagnostic limit.",
                 "The encoded AWS authorization message could not be decoded; sts:DecodeAuthorizationMessage might "
                 "be missing.",
                 "AWS returned an unreadable decoded authorization message."});
  if (!answer) {
    return util::fail(answer.error());
  }
  const std::optional<std::string> decoded_text = find_string_field(*answer, {"DecodedMessage", "decodedMessage"});
  if (!decoded_text) {
    return util::fail("AWS did not return decoded authorization details.");
  }
  const json decoded = read_json_document(*decoded_text);
  if (decoded.is_discarded()) {
    return util::fail("AWS returned malformed decoded authorization details.");
  }

  return finding_from_decoded_message(decoded);
}

} // namespace aws
