#include "commands/permissions.h"

#include "commands/colour.h"
#include "commands/command_status.h"
#include "permissions/action_matrix.h"
#include "permissions/names.h"
#include "permissions/reference_client.h"
#include "permissions/simulate_permissions.h"
#include "util/exit_status.h"
#include "util/signal_watch.h"
#include "util/status_line.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace commands {

namespace {

using permissions::ActionSource;
using permissions::PermissionReport;

// The actions of the matrix: those named, or every action of the service's
// document.
struct ChosenActions
{
  std::vector<std::string> actions;
  ActionSource source = ActionSource::command_line;
  // The service's document, when the actions come from it.
  std::optional<permissions::ServiceReference> reference;
  std::vector<std::string> notes;
};

util::Result<ChosenActions> named_actions(const std::vector<std::string>& given, const std::string& service)
{
  ChosenActions chosen;
  chosen.actions.reserve(given.size());
  for (const std::string& action : given) {
    util::Result<std::string> normalized = permissions::normalize_action(action, service);
    if (!normalized) {
      return util::fail(normalized.error());
    }
    chosen.actions.push_back(std::move(*normalized));
  }
  std::sort(chosen.actions.begin(), chosen.actions.end());
  chosen.actions.erase(std::unique(chosen.actions.begin(), chosen.actions.end()), chosen.actions.end());
  return chosen;
}

util::Result<ChosenActions> actions_of_reference(const std::string& service,
                                                 const permissions::SimulationOptions& simulation)
{
  ChosenActions chosen;
  chosen.source = ActionSource::reference;
  util::StatusLine status(simulation.progress);
  status.show("reading the Service Authorization Reference for " + service + " \u2026");
  util::Result<permissions::ServiceReference> fetched = permissions::fetch_service_reference(
      service, permissions::reference_timeout(simulation.diagnostic_timeout), chosen.notes);
  status.erase();
  if (!fetched) {
    return util::fail(fetched.error());
  }
  util::Result<std::vector<std::string>> listed = permissions::reference_actions(*fetched, service);
  if (!listed) {
    return util::fail(listed.error());
  }
  chosen.actions = std::move(*listed);
  chosen.reference = std::move(*fetched);
  return chosen;
}

util::Result<PermissionReport> simulate_matrix(const cli::Permissions& options, const ChosenActions& chosen,
                                               const std::vector<std::string>& resources, const std::string& service)
{
  // Named resources narrow the reference's actions to those that can take them.
  const bool narrow = chosen.reference && !options.all_actions &&
                      std::any_of(resources.begin(), resources.end(), [](const std::string& r) { return r != "*"; });
  permissions::NarrowedMatrix matrix;
  if (narrow) {
    matrix = permissions::narrow_to_resource_types(*chosen.reference, chosen.actions, resources, service);
  } else {
    matrix.groups = permissions::every_action_on_each(chosen.actions, resources);
  }
  util::Result<PermissionReport> report =
      permissions::simulate_permissions(matrix.groups, service, options.simulation, chosen.source);
  if (report) {
    report->untyped_actions_on_any = matrix.untyped_actions_on_any;
    std::move(matrix.notes.begin(), matrix.notes.end(), std::back_inserter(report->notes));
  }
  return report;
}

} // namespace

util::Result<PermissionReport> permissions_report(const cli::Permissions& options)
{
  // Parse: the service, its actions, then the resources. Resources are
  // checked after the actions, and so after the reference fetch: a bad
  // action is reported before a bad resource.
  util::Result<std::string> service = permissions::validate_service_prefix(options.service);
  if (!service) {
    return util::fail(service.error());
  }
  util::Result<ChosenActions> chosen = options.actions.empty()
                                           ? actions_of_reference(*service, options.simulation)
                                           : named_actions(options.actions, *service);
  if (!chosen) {
    return util::fail(chosen.error());
  }
  util::Result<std::vector<std::string>> resources = permissions::validate_resources(options.resources);
  if (!resources) {
    return util::fail(resources.error());
  }

  // Gather.
  util::Result<PermissionReport> report = simulate_matrix(options, *chosen, *resources, *service);
  if (!report) {
    return report;
  }

  // Check: names typed by the user may not exist; denials of those are typos.
  if (chosen->source == ActionSource::command_line) {
    if (util::Status exists = check_denied_names(chosen->actions, *report, options.simulation); !exists) {
      return util::fail(exists.error());
    }
  }
  std::move(chosen->notes.begin(), chosen->notes.end(), std::back_inserter(report->notes));
  return report;
}

int run_permissions(const cli::Permissions& options)
{
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT stop a running reference request or simulation
  // call and end the command.
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);
  return finish_permission_command(permissions_report(options), layout_of(options.output),
                                   [](const PermissionReport&) { return util::exit_status::success; });
}

} // namespace commands
