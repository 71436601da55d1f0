#include "commands/permissions.h"

#include "commands/command_status.h"
#include "commands/simulation_options.h"
#include "model/mask.h"
#include "permissions/action_check.h"
#include "permissions/names.h"
#include "permissions/reference_client.h"
#include "permissions/resource_types.h"
#include "util/signal_watch.h"

#include <algorithm>
#include <map>
#include <optional>

namespace permissions {

namespace {

void sort_unique(std::vector<std::string>& actions)
{
  std::sort(actions.begin(), actions.end());
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
}

util::Result<std::vector<std::string>> named_actions(const std::vector<std::string>& given, const std::string& service)
{
  std::vector<std::string> actions;
  actions.reserve(given.size());
  for (const std::string& action : given) {
    util::Result<std::string> normalized = normalize_action(action, service);
    if (!normalized) {
      return util::fail(normalized.error());
    }
    actions.push_back(std::move(*normalized));
  }
  sort_unique(actions);
  return actions;
}

} // namespace

util::Result<std::vector<std::string>> reference_actions(const ServiceReference& reference, std::string_view service)
{
  std::vector<std::string> actions;
  actions.reserve(reference.Actions.size());
  for (const ServiceAction& action : reference.Actions) {
    actions.push_back(std::string(service) + ":" + action.Name);
  }
  sort_unique(actions);
  if (actions.empty()) {
    return util::fail("AWS listed no IAM actions for " + std::string(service) + ".");
  }
  return actions;
}

// The matrix of actions from the reference on the given resources, each
// resource with only the actions that can take it, and the actions without
// a resource type once on "*". Notes count what was left out.
util::Result<PermissionReport> filtered_matrix(const ServiceReference& reference, const std::vector<std::string>& actions,
                                               const std::vector<std::string>& resources, const std::string& service,
                                               const SimulationOptions& options)
{
  // The resource types of each action; an action listed twice takes those of both.
  std::map<std::string, std::vector<std::string>> types_of_action;
  for (const ServiceAction& action : reference.Actions) {
    std::vector<std::string>& types = types_of_action[service + ":" + action.Name];
    for (const ActionResource& type : action.Resources) {
      types.push_back(type.Name);
    }
  }
  std::vector<std::string> typed;
  std::vector<std::string> untyped;
  for (const std::string& action : actions) {
    (types_of_action[action].empty() ? untyped : typed).push_back(action);
  }

  const ResourceTypeMatcher matcher(reference);
  std::vector<SimulationGroup> groups;
  std::vector<std::string> notes;
  const bool any_given = std::find(resources.begin(), resources.end(), "*") != resources.end();
  for (const std::string& resource : resources) {
    if (resource == "*") {
      groups.push_back({resource, actions});
      continue;
    }
    const std::vector<std::string> types = matcher.types_of(resource);
    SimulationGroup group{resource, {}};
    for (const std::string& action : typed) {
      const std::vector<std::string>& takes = types_of_action[action];
      if (std::any_of(types.begin(), types.end(), [&](const std::string& type) {
            return std::find(takes.begin(), takes.end(), type) != takes.end();
          })) {
        group.actions.push_back(action);
      }
    }
    const std::size_t left_out = typed.size() - group.actions.size();
    if (left_out > 0) {
      std::string note = std::to_string(left_out) + (left_out == 1 ? " action" : " actions") + " of " + service +
                         " that cannot take " + resource;
      if (types.empty()) {
        note += " (no resource type of " + service + " matches it)";
      } else {
        note += " (resource type ";
        for (std::size_t i = 0; i < types.size(); ++i) {
          note += (i == 0 ? "" : " or ") + types[i];
        }
        note += ")";
      }
      note += left_out == 1 ? " was" : " were";
      note += " left out as not applicable; --all-actions includes them.";
      notes.push_back(std::move(note));
    }
    groups.push_back(std::move(group));
  }
  // Actions without a resource type apply to no resource in particular.
  const bool untyped_group = !untyped.empty() && !any_given;
  if (untyped_group) {
    groups.push_back({"*", untyped});
  }

  util::Result<PermissionReport> report =
      simulate_permission_groups(groups, service, options, ActionSource::reference);
  if (!report) {
    return report;
  }
  report->untyped_actions_on_any = untyped_group;
  for (std::string& note : notes) {
    report->notes.push_back(model::mask_credentials(std::move(note)));
  }
  return report;
}

util::Result<PermissionReport> permissions_report(const cli::Permissions& permissions)
{
  util::Result<std::string> service = validate_service_prefix(permissions.service);
  if (!service) {
    return util::fail(service.error());
  }

  std::vector<std::string> actions;
  std::vector<std::string> reference_notes;
  const ActionSource source = permissions.actions.empty() ? ActionSource::reference : ActionSource::command_line;
  std::optional<ServiceReference> reference;
  if (source == ActionSource::reference) {
    util::Result<ServiceReference> fetched = fetch_service_reference(
        *service, reference_timeout(permissions.options.diagnostic_timeout), reference_notes);
    if (!fetched) {
      return util::fail(fetched.error());
    }
    reference = std::move(*fetched);
    util::Result<std::vector<std::string>> listed = reference_actions(*reference, *service);
    if (!listed) {
      return util::fail(listed.error());
    }
    actions = std::move(*listed);
  } else {
    util::Result<std::vector<std::string>> named = named_actions(permissions.actions, *service);
    if (!named) {
      return util::fail(named.error());
    }
    actions = std::move(*named);
  }

  // Resources are checked after the actions, and so after the reference
  // fetch: a bad action is reported before a bad resource.
  util::Result<std::vector<std::string>> resources = validate_resources(permissions.resources);
  if (!resources) {
    return util::fail(resources.error());
  }
  // Named resources narrow the reference's actions to those that can take them.
  const bool filter = reference && !permissions.all_actions &&
                      std::any_of(resources->begin(), resources->end(), [](const std::string& r) { return r != "*"; });
  util::Result<PermissionReport> report =
      filter ? filtered_matrix(*reference, actions, *resources, *service, simulation_options(permissions.options))
             : simulate_permissions(actions, *resources, *service, simulation_options(permissions.options), source);
  if (!report) {
    return report;
  }
  // Names typed by the user may not exist; denials of those are typos.
  if (source == ActionSource::command_line) {
    if (util::Status exists = check_denied_actions_exist(actions, report->authorization,
                                                         reference_timeout(permissions.options.diagnostic_timeout));
        !exists) {
      return util::fail(exists.error());
    }
  }
  for (std::string& note : reference_notes) {
    report->notes.push_back(model::mask_credentials(std::move(note)));
  }
  return report;
}

int run_permissions(const cli::Permissions& permissions)
{
  // SIGINT, SIGTERM and SIGHUP stop a running reference request or simulation
  // call and end the command.
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);
  return finish_permission_command(permissions_report(permissions), permissions.options.json,
                                   [](const PermissionReport&) { return 0; });
}

} // namespace permissions
