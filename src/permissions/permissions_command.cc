#include "permissions/permissions_command.h"

#include "permissions/command_status.h"
#include "permissions/names.h"
#include "permissions/reference_client.h"
#include "permissions/simulate_permissions.h"
#include "util/signal_watch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace permissions {

namespace {

void sort_unique(std::vector<std::string>& actions)
{
  std::sort(actions.begin(), actions.end());
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
}

std::chrono::seconds request_timeout(std::uint64_t seconds)
{
  // A value beyond the signed range would turn negative, and fail at once.
  constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, longest)));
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

util::Result<PermissionReport> permissions_report(const cli::Permissions& permissions)
{
  util::Result<std::string> service = validate_service_prefix(permissions.service);
  if (!service) {
    return util::fail(service.error());
  }

  std::vector<std::string> actions;
  const ActionSource source = permissions.actions.empty() ? ActionSource::reference : ActionSource::command_line;
  if (source == ActionSource::reference) {
    util::Result<ServiceReference> reference =
        fetch_service_reference(*service, request_timeout(permissions.options.diagnostic_timeout));
    if (!reference) {
      return util::fail(reference.error());
    }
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
  return simulate_permissions(actions, *resources, *service, permissions.options, source);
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
