#include "permissions/names.h"

#include "util/text.h"

namespace permissions {

namespace {

bool is_name_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_name(std::string_view text)
{
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!is_name_char(c)) {
      return false;
    }
  }
  return true;
}

bool has_control_character(std::string_view text)
{
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (util::control_character_length(text, i) != 0) {
      return true;
    }
  }
  return false;
}

} // namespace

util::Result<std::string> validate_service_prefix(std::string_view prefix)
{
  std::string lowered(prefix);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (!is_name(lowered)) {
    return util::fail("Service must be an IAM service prefix such as s3, ec2, or secretsmanager.");
  }
  return lowered;
}

util::Result<std::string> normalize_action(std::string_view action,
                                           std::optional<std::string_view> expected_service)
{
  const std::size_t colon = action.find(':');
  if (colon == std::string_view::npos) {
    if (!expected_service) {
      return util::fail("Action must include its service prefix, for example s3:" + std::string(action) + ".");
    }
    if (!is_name(action)) {
      return util::fail("Invalid IAM action: " + std::string(action));
    }
    return std::string(*expected_service) + ":" + std::string(action);
  }

  util::Result<std::string> prefix = validate_service_prefix(action.substr(0, colon));
  if (!prefix) {
    return prefix;
  }
  const std::string_view name = action.substr(colon + 1);
  if (!is_name(name)) {
    return util::fail("Invalid IAM action: " + std::string(action));
  }
  if (expected_service && *expected_service != *prefix) {
    return util::fail("Action " + std::string(action) + " does not belong to requested service " +
                      std::string(*expected_service) + ".");
  }
  return *prefix + ":" + std::string(name);
}

util::Result<std::vector<std::string>> validate_resources(std::vector<std::string> resources)
{
  if (resources.size() > 25) {
    return util::fail("At most 25 resources can be simulated in one command.");
  }
  if (resources.empty()) {
    resources.emplace_back("*");
  }
  for (const std::string& resource : resources) {
    if (resource.empty() || resource.size() > 2048 || has_control_character(resource)) {
      return util::fail("Each resource must be * or a non-empty ARN of at most 2048 characters.");
    }
  }
  return resources;
}

} // namespace permissions
