#include "permissions/action_matrix.h"

#include "permissions/resource_types.h"

#include <algorithm>
#include <map>

namespace permissions {

namespace {

using TypesOfAction = std::map<std::string, std::vector<std::string>>;

// The resource types of each action; an action listed twice takes those of both.
TypesOfAction types_of_actions(const ServiceReference& reference, const std::string& service)
{
  TypesOfAction types_of_action;
  for (const ServiceAction& action : reference.Actions) {
    std::vector<std::string>& types = types_of_action[service + ":" + action.Name];
    for (const ActionResource& type : action.Resources) {
      types.push_back(type.Name);
    }
  }
  return types_of_action;
}

bool takes_any(const std::vector<std::string>& takes, const std::vector<std::string>& types)
{
  return std::any_of(types.begin(), types.end(), [&](const std::string& type) {
    return std::find(takes.begin(), takes.end(), type) != takes.end();
  });
}

std::string left_out_note(std::size_t left_out, const std::string& service, const std::string& resource,
                          const std::vector<std::string>& types)
{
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
  return note;
}

} // namespace

util::Result<std::vector<std::string>> reference_actions(const ServiceReference& reference, std::string_view service)
{
  std::vector<std::string> actions;
  actions.reserve(reference.Actions.size());
  for (const ServiceAction& action : reference.Actions) {
    actions.push_back(std::string(service) + ":" + action.Name);
  }
  std::sort(actions.begin(), actions.end());
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
  if (actions.empty()) {
    return util::fail("AWS listed no IAM actions for " + std::string(service) + ".");
  }
  return actions;
}

NarrowedMatrix narrow_to_resource_types(const ServiceReference& reference, const std::vector<std::string>& actions,
                                        const std::vector<std::string>& resources, const std::string& service)
{
  const TypesOfAction types_of_action = types_of_actions(reference, service);
  static const std::vector<std::string> no_types;
  const auto types_of = [&types_of_action](const std::string& action) -> const std::vector<std::string>& {
    const auto found = types_of_action.find(action);
    return found != types_of_action.end() ? found->second : no_types;
  };
  std::vector<std::string> typed;
  std::vector<std::string> untyped;
  for (const std::string& action : actions) {
    (types_of(action).empty() ? untyped : typed).push_back(action);
  }

  const ResourceTypeMatcher matcher(reference);
  NarrowedMatrix matrix;
  for (const std::string& resource : resources) {
    if (resource == "*") {
      matrix.groups.push_back({resource, actions});
      continue;
    }
    const std::vector<std::string> types = matcher.types_of(resource);
    SimulationGroup group{resource, {}};
    std::copy_if(typed.begin(), typed.end(), std::back_inserter(group.actions),
                 [&](const std::string& action) { return takes_any(types_of(action), types); });
    if (const std::size_t left_out = typed.size() - group.actions.size(); left_out > 0) {
      matrix.notes.push_back(left_out_note(left_out, service, resource, types));
    }
    matrix.groups.push_back(std::move(group));
  }
  // Actions without a resource type apply to no resource in particular.
  const bool any_given = std::find(resources.begin(), resources.end(), "*") != resources.end();
  matrix.untyped_actions_on_any = !untyped.empty() && !any_given;
  if (matrix.untyped_actions_on_any) {
    matrix.groups.push_back({"*", untyped});
  }
  return matrix;
}

} // namespace permissions
