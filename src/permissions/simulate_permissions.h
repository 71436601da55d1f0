#pragma once

// The simulation shared by `can` and `permissions`: whose permissions, then
// every action on every resource, gathered into one report.

#include "aws/simulation.h"
#include "permissions/permission_report.h"
#include "permissions/simulation_options.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace permissions {

// Where the action list came from; the report says so when it was the
// public reference.
enum class ActionSource { command_line, reference };

inline constexpr const char* simulation_limits_note =
    "Resource policies are not fetched, and live request context, role session policies, VPC endpoint policies, and "
    "resource control policies may change the real result.";
inline constexpr const char* reference_actions_note =
    "Action names came from AWS's current public Service Authorization Reference.";

// One part of a matrix: these actions on this one resource.
using SimulationGroup = aws::SimulationGroup;
using aws::every_action_on_each;

// The one simulation of `can` and `permissions`: each group's actions on its
// resource, the findings in the order of the groups. The principal is
// `--principal` (no AWS call) or the caller that STS names. The actions are
// normalised and the resources validated by the caller. The error is one
// sentence. The report is not masked yet: that is done as it is written.
util::Result<PermissionReport> simulate_permissions(const std::vector<SimulationGroup>& groups,
                                                    const std::optional<std::string>& service,
                                                    const SimulationOptions& options, ActionSource source);

} // namespace permissions
