#pragma once

// `permissions`: the simulated allow/deny matrix of one service's actions
// (all of them, from the public reference, or those named) on each resource.

#include "cli/cli.h"
#include "permissions/permission_report.h"
#include "util/result.h"

namespace commands {

// Checks the arguments (fetching the service's actions when none are named),
// then simulates. The error is one sentence.
util::Result<permissions::PermissionReport> permissions_report(const cli::Permissions& options);

// The whole command: the report on standard output, an error line on
// standard error; returns the exit status, 0 whatever the decisions.
int run_permissions(const cli::Permissions& options);

} // namespace commands
