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

// Simulates every action on every resource for one principal: the findings
// are grouped by resource in the given order, and within a resource follow
// AWS's order for each batch of actions. `principal_arn` is any IAM or STS
// principal ARN; an assumed role is simulated as its role. The error is one
// sentence. Up to `pacing.jobs` calls run at once, started in that order;
// the outcome is the one the calls made one after another would give: the
// first failed call in that order decides the error, and once a call has
// failed no new one starts. A call refused for rate is tried again (see
// invoke_paced).
util::Result<std::vector<model::AuthorizationFinding>> simulate_principal_policy(
  const runner::AwsCliContext& context, const std::string& principal_arn, const std::vector<std::string>& actions,
  const std::vector<std::string>& resources, std::uint64_t timeout_seconds, const CallPacing& pacing = {});

// The single check of a denied request whose cause AWS did not state: the
// first result only. The error is the note the failure leaves.
util::Result<model::AuthorizationFinding> simulate_denied_request(const runner::AwsCliContext& context,
                                                                  const model::CallerIdentity& identity,
                                                                  const std::string& action,
                                                                  const std::string& resource,
                                                                  std::uint64_t timeout_seconds);

} // namespace aws
