#pragma once

// `can`: may the principal perform one action on each resource? Answered by
// IAM policy simulation, never by making the request.

#include "cli/cli.h"
#include "permissions/permission_report.h"
#include "util/result.h"

namespace commands {

// Checks the arguments, then simulates: no AWS call before every argument
// has passed. The error is one sentence.
util::Result<permissions::PermissionReport> can_report(const cli::Can& can);

// 0 when every decision is allowed (also when there is none), 3 otherwise.
int can_exit_status(const permissions::PermissionReport& report);

// The whole command: the report on standard output, an error line on
// standard error; returns the exit status.
int run_can(const cli::Can& can);

} // namespace commands
