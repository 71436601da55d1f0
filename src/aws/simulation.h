#pragma once

// IAM policy simulation: evaluates a user's or role's policies against
// actions and resources without making the requests.

#include "aws/paced_call.h"
#include "model/diagnosis.h"
#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aws {

// At most this many action names go into one simulation call.
inline constexpr std::size_t simulation_batch_size = 50;

// One element of a simulation's "EvaluationResults" as a simulated finding;
// nothing when it has no "EvalDecision". The defaults stand in for a missing
// action or resource name.
std::optional<model::AuthorizationFinding> finding_from_simulation_result(const nlohmann::json& result,
                                                                          const std::string& default_action,
                                                                          const std::string& default_resource);

// One part of a simulation: these actions on this one resource.
struct SimulationGroup
{
  std::string resource;
  std::vector<std::string> actions;

  bool operator==(const SimulationGroup&) const = default;
};

// Every action on each resource: one group per resource, in their order.
std::vector<SimulationGroup> every_action_on_each(const std::vector<std::string>& actions,
                                                  const std::vector<std::string>& resources);

// Simulates each group's actions on its resource for one principal: the
// findings follow the groups' order, and within a group AWS's order for each
// batch of actions; a group without actions makes no call. `principal_arn`
// is any IAM or STS principal ARN; an assumed role is simulated as its role.
// The error is one sentence. Up to `pacing.jobs` calls run at once, started
// in that order; the outcome is the one the calls made one after another
// would give: the first failed call in that order decides the error, and
// once a call has failed no new one starts. A call refused for rate is tried
// again (see invoke_paced). `pacing.progress` hears of each call's end.
// With `added_policy` (a compact JSON policy document), the principal is
// simulated as if that policy were one of its identity policies.
util::Result<std::vector<model::AuthorizationFinding>> simulate_principal_policy(
  const runner::AwsCliContext& context, const std::string& principal_arn, const std::vector<SimulationGroup>& groups,
  std::uint64_t timeout_seconds, const CallPacing& pacing, const std::string* added_policy = nullptr);

// The largest policy document a simulation takes as an added policy
// (SimulatePrincipalPolicy's PolicyInputList member).
inline constexpr std::size_t largest_added_policy = 131072;

// The policy of FILE, checked: readable, at most largest_added_policy bytes,
// one JSON object; compacted to one line. The error is one line.
util::Result<std::string> read_added_policy(const std::string& path);
// The same check of a text already read; the error is the end of a sentence
// about the file ("is not one JSON object ...").
util::Result<std::string> added_policy_of(std::string_view text);

// The number of calls simulate_principal_policy makes for these groups when
// none fails.
std::size_t simulation_call_count(const std::vector<SimulationGroup>& groups);

// The single check of a denied request whose cause AWS did not state: the
// first result only. The error is the note the failure leaves.
util::Result<model::AuthorizationFinding> simulate_denied_request(const runner::AwsCliContext& context,
                                                                  const model::CallerIdentity& identity,
                                                                  const std::string& action,
                                                                  const std::string& resource,
                                                                  std::uint64_t timeout_seconds);

} // namespace aws
