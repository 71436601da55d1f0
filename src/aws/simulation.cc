#include "aws/simulation.h"

#include "aws/cli_answer.h"
#include "aws/cli_argument.h"
#include "aws/cli_words.h"
#include "aws/error_parser.h"
#include "aws/paced_call.h"
#include "model/arn.h"
#include "model/classify.h"
#include "runner/invoker.h"
#include "util/json.h"
#include "util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <array>
#include <iterator>

namespace aws {

namespace {

using model::AuthorizationFinding;
using model::Decision;
using model::DenialCause;
using nlohmann::json;

constexpr const char* unreadable_simulation = "AWS returned an unreadable policy simulation.";

// A boolean two levels down that is exactly false.
bool is_false_at(const json& result, const char* detail, const char* flag)
{
  const auto outer = result.find(detail);
  if (outer == result.end() || !outer->is_object()) {
    return false;
  }
  const auto inner = outer->find(flag);
  return inner != outer->end() && inner->is_boolean() && !inner->get<bool>();
}

// IAM's word for where a matched statement's policy is attached, when it is
// one of the documented ones; nothing for "none" or any other text.
std::optional<std::string> known_policy_type(const std::optional<std::string>& source_policy_type)
{
  static constexpr std::array known = {"user", "group", "role", "aws-managed", "user-managed", "resource"};
  if (!source_policy_type) {
    return std::nullopt;
  }
  const std::string lowered = util::to_lower_ascii(*source_policy_type);
  for (const char* type : known) {
    if (lowered == type) {
      return std::string(type);
    }
  }
  return std::nullopt;
}

// The ARNs go as "--option=ARN"; the action names, a list, follow their
// option as words of their own, each one checked to be an action name, which
// can never be read as an option. The error is the note of a refused value.
util::Result<std::vector<std::string>> simulation_words(const std::string& source_arn,
                                                        const std::vector<std::string>& actions,
                                                        const std::string& resource, bool limit_items,
                                                        const std::string* added_policy = nullptr)
{
  util::Result<std::string> source = cli_option(aws_cli::policy_source_arn_option, source_arn, CliValue::principal_arn);
  if (!source) {
    return util::fail(source.error());
  }
  std::vector<std::string> words{std::string(aws_cli::iam_service), std::string(aws_cli::simulate_principal_policy),
                                 std::move(*source), std::string(aws_cli::action_names_option)};
  for (const std::string& action : actions) {
    util::Result<std::string> name = checked_cli_value(action, CliValue::action_name);
    if (!name) {
      return util::fail(name.error());
    }
    words.push_back(std::move(*name));
  }
  util::Result<std::string> resource_option = cli_option(aws_cli::resource_arns_option, resource, CliValue::resource_arn);
  if (!resource_option) {
    return util::fail(resource_option.error());
  }
  words.push_back(std::move(*resource_option));
  if (added_policy != nullptr) {
    // A compact JSON object: one word that starts with "{", never an option
    // or a file:// or http:// parameter the AWS CLI would fetch.
    words.emplace_back(aws_cli::policy_input_list_option);
    words.push_back(*added_policy);
  }
  if (limit_items) {
    // Keeps the AWS CLI from paging the results of one batch.
    words.emplace_back(aws_cli::max_items_option);
    words.emplace_back(aws_cli::simulation_batch_max_items);
  }
  words.emplace_back(aws_cli::output_option);
  words.emplace_back(aws_cli::json_output);
  return words;
}

// Why a simulation call exited with a non-zero status, read from its error output.
std::string simulation_failure(const std::string& error_output, const std::string& source_arn)
{
  const std::optional<ParsedError> parsed = parse_error_text(error_output);
  if (!parsed) {
    return "IAM policy simulation failed without a readable AWS error.";
  }
  if (parsed->failure_kind == model::FailureKind::authorization) {
    return "IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for " + source_arn + ".";
  }
  return "IAM policy simulation failed with " + parsed->code + ".";
}

const json* evaluation_results(const json& answer)
{
  if (!answer.is_object()) {
    return nullptr;
  }
  const auto found = answer.find("EvaluationResults");
  return found != answer.end() && found->is_array() ? &*found : nullptr;
}

util::Result<std::vector<AuthorizationFinding>> simulate_batch(const runner::AwsCliContext& context,
                                                               const std::string& source_arn,
                                                               const std::vector<std::string>& actions,
                                                               const std::string& resource,
                                                               std::uint64_t timeout_seconds,
                                                               const CallPacing& pacing, util::TaskControl& control,
                                                               const std::string* added_policy)
{
  const util::Result<std::vector<std::string>> words =
    simulation_words(source_arn, actions, resource, true, added_policy);
  if (!words) {
    return util::fail(words.error());
  }
  const util::Result<runner::AwsCliOutput> call = invoke_paced(context, *words, timeout_seconds, pacing, control);
  std::string exit_failed;
  if (call && !call->truncated && !call->success) {
    exit_failed = simulation_failure(call->standard_error, source_arn);
  }
  util::Result<json> answer = json_answer(call,
                                          {"Could not run IAM policy simulation: ",
                                           "IAM policy simulation output exceeded the diagnostic limit.",
                                           exit_failed,
                                           unreadable_simulation});
  if (!answer) {
    return util::fail(answer.error());
  }

  std::vector<AuthorizationFinding> findings;
  if (const json* results = evaluation_results(*answer)) {
    for (const json& result : *results) {
      const std::string default_action = string_member(result, "EvalActionName").value_or("unknown:Unknown");
      const std::string default_resource = string_member(result, "EvalResourceName").value_or("*");
      if (auto finding = finding_from_simulation_result(result, default_action, default_resource)) {
        findings.push_back(std::move(*finding));
      }
    }
  }
  if (findings.size() != actions.size()) {
    return util::fail("IAM policy simulation returned " + std::to_string(findings.size()) + " of " +
                      std::to_string(actions.size()) + " expected evaluation results.");
  }
  return findings;
}

} // namespace

std::optional<AuthorizationFinding> finding_from_simulation_result(const json& result,
                                                                   const std::string& default_action,
                                                                   const std::string& default_resource)
{
  const std::optional<std::string> eval_decision = string_member(result, "EvalDecision");
  if (!eval_decision) {
    return std::nullopt;
  }
  AuthorizationFinding finding;
  finding.decision = model::decision_from_effect(*eval_decision);
  finding.action = string_member(result, "EvalActionName").value_or(default_action);
  finding.resource = string_member(result, "EvalResourceName").value_or(default_resource);
  finding.evidence_source = model::EvidenceSource::policy_simulation;
  finding.confidence = model::Confidence::simulated;

  std::optional<std::string> policy_type;
  const auto statements = result.find("MatchedStatements");
  if (statements != result.end() && statements->is_array() && !statements->empty()) {
    finding.policy = string_member(statements->front(), "SourcePolicyId");
    policy_type = string_member(statements->front(), "SourcePolicyType");
    finding.policy_type = known_policy_type(policy_type);
  }
  const auto missing = result.find("MissingContextValues");
  if (missing != result.end() && missing->is_array()) {
    for (const json& value : *missing) {
      if (value.is_string()) {
        finding.missing_context.push_back(value.get<std::string>());
      }
    }
  }

  if (finding.decision == Decision::allowed) {
    finding.cause = std::nullopt;
  } else if (is_false_at(result, "PermissionsBoundaryDecisionDetail", "AllowedByPermissionsBoundary")) {
    finding.cause = DenialCause::permissions_boundary;
  } else if (is_false_at(result, "OrganizationsDecisionDetail", "AllowedByOrganizations")) {
    finding.cause = DenialCause::service_control_policy;
  } else if (!finding.missing_context.empty()) {
    finding.cause = DenialCause::condition;
  } else if (policy_type) {
    finding.cause = model::cause_from_simulated_policy_type(*policy_type, finding.decision);
  } else if (finding.decision == Decision::implicit_deny) {
    finding.cause = DenialCause::missing_identity_allow;
  } else {
    finding.cause = DenialCause::unknown;
  }
  return finding;
}

std::vector<SimulationGroup> every_action_on_each(const std::vector<std::string>& actions,
                                                  const std::vector<std::string>& resources)
{
  std::vector<SimulationGroup> groups;
  groups.reserve(resources.size());
  for (const std::string& resource : resources) {
    groups.push_back({resource, actions});
  }
  return groups;
}

std::size_t simulation_call_count(const std::vector<SimulationGroup>& groups)
{
  std::size_t calls = 0;
  for (const SimulationGroup& group : groups) {
    calls += (group.actions.size() + simulation_batch_size - 1) / simulation_batch_size;
  }
  return calls;
}

util::Result<std::vector<AuthorizationFinding>> simulate_principal_policy(const runner::AwsCliContext& context,
                                                                          const std::string& principal_arn,
                                                                          const std::vector<SimulationGroup>& groups,
                                                                          std::uint64_t timeout_seconds,
                                                                          const CallPacing& pacing,
                                                                          const std::string* added_policy)
{
  const std::optional<model::CallerIdentity> identity = model::parse_principal_arn(principal_arn);
  const std::optional<std::string> source_arn = identity ? model::policy_source_arn(*identity) : std::nullopt;
  if (!source_arn) {
    return util::fail("IAM simulation supports IAM users and roles, not this principal type.");
  }
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  // Every value is checked before the first call: a refused one fails the
  // simulation as a whole, as the first failed call would.
  for (const SimulationGroup& group : groups) {
    if (group.actions.empty()) {
      continue;
    }
    if (util::Result<std::vector<std::string>> words =
          simulation_words(*source_arn, group.actions, group.resource, true);
        !words) {
      return util::fail(words.error());
    }
  }
  struct Batch
  {
    const std::string* resource;
    std::vector<std::string> actions;
    std::optional<util::Result<std::vector<AuthorizationFinding>>> outcome;
  };
  std::vector<Batch> batches;
  batches.reserve(simulation_call_count(groups));
  for (const SimulationGroup& group : groups) {
    const std::vector<std::string>& actions = group.actions;
    for (std::size_t start = 0; start < actions.size(); start += simulation_batch_size) {
      const std::size_t end = std::min(actions.size(), start + simulation_batch_size);
      batches.push_back({&group.resource,
                         std::vector<std::string>(actions.begin() + static_cast<std::ptrdiff_t>(start),
                                                  actions.begin() + static_cast<std::ptrdiff_t>(end)),
                         std::nullopt});
    }
  }
  // Each task writes only its own batch; the results are read in order once
  // every task has ended.
  const std::size_t total = batches.size();
  const std::optional<std::size_t> failed = util::run_in_order(
    total, pacing.jobs,
    [&](std::size_t index, util::TaskControl& control) {
      Batch& batch = batches[index];
      batch.outcome.emplace(
        simulate_batch(context, *source_arn, batch.actions, *batch.resource, timeout_seconds, pacing, control,
                       added_policy));
      return static_cast<bool>(*batch.outcome);
    },
    [&](std::size_t ended) {
      if (pacing.progress) {
        pacing.progress(ended, total);
      }
    });
  if (failed) {
    return util::fail(batches[*failed].outcome->error());
  }
  std::vector<AuthorizationFinding> findings;
  for (Batch& batch : batches) {
    std::move(batch.outcome->value().begin(), batch.outcome->value().end(), std::back_inserter(findings));
  }
  return findings;
}

util::Result<AuthorizationFinding> simulate_denied_request(const runner::AwsCliContext& context,
                                                           const model::CallerIdentity& identity,
                                                           const std::string& action,
                                                           const std::string& resource,
                                                           std::uint64_t timeout_seconds)
{
  const std::optional<std::string> source_arn = model::policy_source_arn(identity);
  if (!source_arn) {
    return util::fail("IAM simulation does not support this principal type.");
  }
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  const util::Result<std::vector<std::string>> words = simulation_words(*source_arn, {action}, resource, false);
  if (!words) {
    return util::fail(words.error());
  }
  util::Result<json> answer =
    json_answer(runner::invoke_aws_cli(context, *words, timeout_seconds),
                {"Could not run IAM policy simulation: ",
                 "IAM policy simulation output exceeded the diagnostic limit.",
                 "IAM policy simulation was unavailable or not permitted.",
                 unreadable_simulation});
  if (!answer) {
    return util::fail(answer.error());
  }
  const json* results = evaluation_results(*answer);
  std::optional<AuthorizationFinding> finding;
  if (results != nullptr && !results->empty()) {
    finding = finding_from_simulation_result(results->front(), action, resource);
  }
  if (!finding) {
    return util::fail("IAM policy simulation returned no evaluation result.");
  }
  return std::move(*finding);
}

util::Result<std::string> read_added_policy(const std::string& path)
{
  const std::string named = "--with-policy " + util::single_line(path) + ": ";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return util::fail(named + "cannot be read: " + std::strerror(errno));
  }
  // One byte more than the limit tells a file that is too large.
  std::string text(largest_added_policy + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    return util::fail(named + "cannot be read: " + std::strerror(errno));
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  util::Result<std::string> policy = added_policy_of(text);
  if (!policy) {
    return util::fail(named + policy.error());
  }
  return policy;
}

util::Result<std::string> added_policy_of(std::string_view text)
{
  if (text.size() > largest_added_policy) {
    return util::fail("is larger than " + std::to_string(largest_added_policy) +
                      " bytes, the most IAM policy simulation takes.");
  }
  // Bounded: an IAM policy nests a few levels and holds some hundred values.
  const json document = util::read_bounded_json(text, util::JsonBudget{20'000, 64});
  if (document.is_discarded() || !document.is_object()) {
    return util::fail("is not one JSON object (a policy document such as {\"Version\": \"2012-10-17\", "
                      "\"Statement\": [...]}).");
  }
  return document.dump(-1, ' ', true, json::error_handler_t::replace);
}

} // namespace aws
