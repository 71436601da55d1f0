#pragma once

// The simulation shared by `can` and `permissions`: whose permissions, then
// every action on every resource, gathered into one report.

#include "aws/paced_call.h"
#include "permissions/permission_report.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace permissions {

// Which AWS CLI asks, for whom and how patiently.
struct SimulationOptions
{
  std::string aws_cli = "aws";
  std::optional<std::string> profile;
  std::optional<std::string> region;
  // The principal's ARN; without it, the caller that STS names.
  std::optional<std::string> principal;
  std::uint64_t diagnostic_timeout = 10;
  // Simulation calls made at once; 1 makes them one after another.
  unsigned jobs = 4;
};

// Where the action list came from; the report says so when it was the
// public reference.
enum class ActionSource { command_line, reference };

inline constexpr const char* simulation_limits_note =
    "Resource policies are not fetched, and live request context, role session policies, VPC endpoint policies, and "
    "resource control policies may change the real result.";
inline constexpr const char* reference_actions_note =
    "Action names came from AWS's current public Service Authorization Reference.";

// The principal is `--principal` (no AWS call) or the caller that STS names.
// `actions` are normalised and `resources` validated by the caller. Every
// outside text of the report is masked. The error is one sentence. The
// simulation calls are paced by `pacing`, except that the number made at
// once is the options' `jobs`.
util::Result<PermissionReport> simulate_permissions(const std::vector<std::string>& actions,
                                                    const std::vector<std::string>& resources,
                                                    const std::optional<std::string>& service,
                                                    const SimulationOptions& options, ActionSource source,
                                                    const aws::CallPacing& pacing = {});

// One part of a matrix: these actions on this one resource.
struct SimulationGroup
{
  std::string resource;
  std::vector<std::string> actions;
};

// The same for a matrix whose resources each have their own actions, in the
// order of the groups; a group without actions makes no call.
util::Result<PermissionReport> simulate_permission_groups(const std::vector<SimulationGroup>& groups,
                                                          const std::optional<std::string>& service,
                                                          const SimulationOptions& options, ActionSource source);

} // namespace permissions
