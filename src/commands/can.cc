#include "commands/can.h"

#include "aws/simulation.h"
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
  // Every value is checked before the first AWS call.
  std::vector<std::string> actions;
  for (const std::string& given : can.actions) {
    util::Result<std::string> action = permissions::normalize_action(given, std::nullopt);
    if (!action) {
      return util::fail(action.error());
    }
    if (std::find(actions.begin(), actions.end(), *action) == actions.end()) {
      actions.push_back(std::move(*action));
    }
  }
  if (actions.empty()) {
    return util::fail("Name at least one IAM action, for example s3:GetObject.");
  }
  // The service, when every action has the same one.
  std::optional<std::string> service = actions.front().substr(0, actions.front().find(':'));
  for (const std::string& action : actions) {
    if (action.substr(0, action.find(':')) != *service) {
      service.reset();
      break;
    }
  }
  util::Result<std::vector<std::string>> resources = permissions::validate_resources(can.resources);
  if (!resources) {
    return util::fail(resources.error());
  }
  permissions::SimulationOptions simulation = can.simulation;
  if (can.with_policy) {
    util::Result<std::string> policy = aws::read_added_policy(*can.with_policy);
    if (!policy) {
      return util::fail(policy.error());
    }
    simulation.added_policy = std::move(*policy);
  }
  util::Result<PermissionReport> report =
      permissions::simulate_permissions(permissions::every_action_on_each(actions, *resources), std::move(service),
                                        simulation, permissions::ActionSource::command_line);
  if (!report) {
    return report;
  }
  if (can.with_policy) {
    report->notes.push_back("Simulated with the policy of --with-policy added to the principal's identity policies.");
  }
  // A denial of an action that does not exist is a typo, not an answer.
  if (util::Status exists = check_denied_names(actions, *report, can.simulation); !exists) {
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
