#include "aws/authorization_details.h"

#include "aws/cli_answer.h"
#include "aws/cli_argument.h"
#include "aws/cli_words.h"
#include "aws/error_parser.h"
#include "model/classify.h"
#include "runner/invoker.h"
#include "util/text.h"

#include <map>

namespace aws {

namespace {

using model::AuthorizationFinding;
using model::Decision;
using nlohmann::json;

// Policy uri to policy type; a later entry for the same uri wins.
std::map<std::string, std::string> policy_table(const json& answer)
{
  std::map<std::string, std::string> table;
  const json* policies = answer.is_object() && answer.contains("policies") ? &answer["policies"] : nullptr;
  if (policies == nullptr || !policies->is_array()) {
    return table;
  }
  for (const json& policy : *policies) {
    std::optional<std::string> uri = string_member(policy, "uri");
    std::optional<std::string> type = string_member(policy, "type");
    if (uri && type) {
      table[*uri] = *type;
    }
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

// The matched policy that explains an evaluation: the first holding a deny
// statement, else the first one.
const json* explaining_policy(const json& evaluation, Decision decision)
{
  if (!evaluation.is_object() || !evaluation.contains("matchedPolicies")) {
    return nullptr;
  }
  const json& matched = evaluation["matchedPolicies"];
  if (!matched.is_array() || matched.empty()) {
    return nullptr;
  }
  for (const json& policy : matched) {
    if (!policy.is_object() || !policy.contains("matchedStatements")) {
      continue;
    }
    const json& statements = policy["matchedStatements"];
    if (!statements.is_array()) {
      continue;
    }
    for (const json& statement : statements) {
      if (is_deny_statement(statement, decision)) {
        return &policy;
      }
    }
  }
  return &matched.front();
}

AuthorizationFinding finding_from_evaluation(const json& evaluation, const std::map<std::string, std::string>& types)
{
  AuthorizationFinding finding;
  finding.decision = model::decision_from_effect(string_member(evaluation, "evaluatedEffect").value_or(""));
  finding.action = string_member(evaluation, "action");
  finding.resource = string_member(evaluation, "resource");
  finding.evidence_source = model::EvidenceSource::request_authorization_details;
  finding.confidence = model::Confidence::verified;

  const json* policy = explaining_policy(evaluation, finding.decision);
  if (policy != nullptr) {
    finding.policy = string_member(*policy, "uri");
  }
  if (finding.decision != Decision::allowed) {
    const auto type = finding.policy ? types.find(*finding.policy) : types.end();
    finding.cause = type != types.end() ? model::cause_from_policy_type(type->second, finding.decision)
                                        : model::DenialCause::unknown;
  }
  return finding;
}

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

const json* member_of(const json& object, const char* name)
{
  return object.is_object() && object.contains(name) ? &object[name] : nullptr;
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

util::Result<std::vector<AuthorizationFinding>>
fetch_request_authorization_details(const runner::AwsCliContext& context, const std::string& authorization_id,
                                    std::uint64_t timeout_seconds)
{
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  const util::Result<std::string> id_option =
    cli_option(aws_cli::authorization_id_option, authorization_id, CliValue::authorization_id);
  if (!id_option) {
    return util::fail(id_option.error());
  }
  const std::vector<std::string> words{std::string(aws_cli::iam_toolbox_service),
                                       std::string(aws_cli::get_request_authorization_details),
                                       *id_option,
                                       std::string(aws_cli::output_option),
                                       std::string(aws_cli::json_output)};
  util::Result<json> answer = json_answer(runner::invoke_aws_cli(context, words, timeout_seconds),
                                          {"Could not retrieve AWS authorization details: ",
                                           "AWS authorization details exceeded the diagnostic limit.",
                                           "AWS request authorization details were unavailable or not permitted.",
                                           "AWS returned unreadable authorization details."});
  if (!answer) {
    return util::fail(answer.error());
  }

  const std::map<std::string, std::string> types = policy_table(*answer);
  std::vector<AuthorizationFinding> findings;
  if (answer->is_object() && answer->contains("evaluations") && (*answer)["evaluations"].is_array()) {
    for (const json& evaluation : (*answer)["evaluations"]) {
      findings.push_back(finding_from_evaluation(evaluation, types));
    }
  }
  if (findings.empty()) {
    return util::fail("AWS authorization details contained no action/resource evaluations.");
  }
  return findings;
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
