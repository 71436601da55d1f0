#pragma once

// IAM's simulation answers an action that does not exist with an implicit
// deny. Before such an answer is reported, the actions that were not allowed
// are looked up in the Service Authorization Reference.

#include "model/diagnosis.h"
#include "permissions/service_reference.h"
#include "util/result.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// Up to three action names of `reference` closest to `name` (without its
// prefix; letter case ignored), in byte order, or none when nothing is near:
// those with the fewest edits, if at most a third of the name (and at least
// two characters) is wrong.
std::vector<std::string> closest_action_names(std::string_view name, const ServiceReference& reference);

// Fails when an action of `actions` ("prefix:Name", normalised) that some
// finding did not allow is not an action of its service: one line per such
// action, "s3:GetObjekt is not an action of s3; did you mean s3:GetObject?".
// Each service is looked up once, and only for actions that were not
// allowed. A reference that cannot be reached proves nothing: the findings
// then stand.
[[nodiscard]] util::Status check_denied_actions_exist(const std::vector<std::string>& actions,
                                                      const std::vector<model::AuthorizationFinding>& findings,
                                                      std::chrono::seconds timeout);

} // namespace permissions
