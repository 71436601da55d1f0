#pragma once

// How `can` and `permissions` end: a report on standard output, or one error
// line and status 2.

#include "cli/cli.h"
#include "permissions/permission_report.h"
#include "permissions/simulation_options.h"
#include "util/exit_status.h"
#include "util/result.h"

#include <functional>

namespace commands {

// Denials of typed action names that the public reference does not list are
// typos: the error names them. Waiting for the reference is shown on a
// terminal.
util::Status check_denied_names(const std::vector<std::string>& actions, const permissions::PermissionReport& report,
                                const permissions::SimulationOptions& simulation);

// The layout that the options of `can` or `permissions` ask for.
permissions::PermissionLayout layout_of(const cli::PermissionOutput& options);

// Prints the report (in `layout`) or the error; a report that cannot be
// written is an error too, printed unless the reader of a pipe has gone.
// Returns `status_of` the report when it was written, otherwise 2; when a
// termination signal was caught (util/signal_watch.h), prints nothing and
// returns 128 + N.
int finish_permission_command(const util::Result<permissions::PermissionReport>& report,
                              const permissions::PermissionLayout& layout,
                              const std::function<int(const permissions::PermissionReport&)>& status_of);

} // namespace commands
