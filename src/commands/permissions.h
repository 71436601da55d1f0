#pragma once

// `permissions`: the simulated allow/deny matrix of one service's actions
// (all of them, from the public reference, or those named) on each resource.

#include "cli/cli.h"
#include "permissions/permission_report.h"
#include "permissions/service_reference.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// Every action of the service document, as "service:Name" in ascending byte
// order without duplicates; the names are used as the document spells them.
util::Result<std::vector<std::string>> reference_actions(const ServiceReference& reference, std::string_view service);

// Checks the arguments (fetching the service's actions when none are named),
// then simulates. The error is one sentence.
util::Result<PermissionReport> permissions_report(const cli::Permissions& permissions);

// The whole command: the report on standard output, an error line on
// standard error; returns the exit status, 0 whatever the decisions.
int run_permissions(const cli::Permissions& permissions);

} // namespace permissions
