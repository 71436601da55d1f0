#pragma once

// Which texts are accepted as an IAM service prefix, an IAM action and a
// list of resources to simulate, and the form in which they are used.

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// The prefix in lower case, or why it is not a service prefix.
util::Result<std::string> validate_service_prefix(std::string_view prefix);

// "prefix:Name" with the prefix lower-cased; without a prefix, the expected
// service (already lower case) is put in front when given.
util::Result<std::string> normalize_action(std::string_view action,
                                           std::optional<std::string_view> expected_service);

// The resources to simulate: "*" when none are given.
util::Result<std::vector<std::string>> validate_resources(std::vector<std::string> resources);

} // namespace permissions
