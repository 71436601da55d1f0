#include "commands/can.h"

#include "commands/colour.h"
#include "commands/command_status.h"
#include "permissions/names.h"
#include "permissions/simulate_permissions.h"
#include "util/exit_status.h"
#include "util/signal_watch.h"

#include <algorithm>

namespace commands {

using permissions::PermissionReport;

util::Result<PermissionReport> can_report(const cli::Can& can)
{
  util::Result<std::string> action = permissions::normalize_action(can.action, std::nullopt);
  if (!action) {
    return util::fail(action.error());
  }
  std::string service = action->substr(0, action->find(':'));
  util::Result<std::vector<std::string>> resources = permissions::validate_resources(can.resources);
  if (!resources) {
    return util::fail(resources.error());
  }
  util::Result<PermissionReport> report =
      permissions::simulate_permissions(permissions::every_action_on_each({*action}, *resources), std::move(service),
                                        can.simulation, permissions::ActionSource::command_line);
  if (!report) {
    return report;
  }
  // A denial of an action that does not exist is a typo, not an answer.
  if (util::Status exists = check_denied_names({*action}, *report, can.simulation); !exists) {
    return util::fail(exists.error());
  }
  return report;
}

int can_exit_status(const PermissionReport& report)
{
  const bool all_allowed = std::all_of(
      report.authorization.begin(), report.authorization.end(),
      [](const model::AuthorizationFinding& finding) { return finding.decision == model::Decision::allowed; });
  return all_allowed ? util::exit_status::success : util::exit_status::not_allowed;
}

int run_can(const cli::Can& can)
{
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT kill a running simulation call and end the command.
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);
  return finish_permission_command(can_report(can), layout_of(can.output), can_exit_status);
}

} // namespace commands
