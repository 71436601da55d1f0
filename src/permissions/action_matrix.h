#pragma once

// Which actions of a service document are simulated on which resources.

#include "permissions/service_reference.h"
#include "permissions/simulate_permissions.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// Every action of the service document, as "service:Name" in ascending byte
// order without duplicates; the names are used as the document spells them.
util::Result<std::vector<std::string>> reference_actions(const ServiceReference& reference, std::string_view service);

// The simulations of a matrix narrowed to what each resource can take.
struct NarrowedMatrix
{
  std::vector<SimulationGroup> groups;
  // One per resource, counting the actions left out of its group.
  std::vector<std::string> notes;
  // Whether the actions without a resource type got a group of their own on "*".
  bool untyped_actions_on_any = false;
};

// Each resource with only those of `actions` whose resource types include
// one the resource is of, "*" with all of them, and the actions without a
// resource type once on "*" (unless "*" is among the resources already).
NarrowedMatrix narrow_to_resource_types(const ServiceReference& reference, const std::vector<std::string>& actions,
                                        const std::vector<std::string>& resources, const std::string& service);

} // namespace permissions
