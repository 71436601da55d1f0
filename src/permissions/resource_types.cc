#include "permissions/resource_types.h"

#include "permissions/arn_pattern.h"

#include <re2/re2.h>

#include <algorithm>

namespace permissions {

namespace {

// The characters of a format outside its ${...} placeholders.
std::size_t literal_characters(std::string_view format)
{
  std::size_t count = 0;
  for (std::size_t open = format.find("${"); open != std::string_view::npos; open = format.find("${")) {
    count += open;
    const std::size_t close = format.find('}', open + 2);
    format.remove_prefix(close == std::string_view::npos ? format.size() : close + 1);
  }
  return count + format.size();
}

} // namespace

ResourceTypeMatcher::ResourceTypeMatcher(const ServiceReference& reference)
{
  RE2::Options options;
  options.set_log_errors(false); // a rejected pattern matches nothing
  for (const ServiceResource& resource : reference.Resources) {
    for (const std::string& format : resource.ARNFormats) {
      std::optional<std::string> pattern = arn_format_pattern(format);
      if (!pattern) {
        continue;
      }
      auto compiled = std::make_unique<RE2>(*pattern, options);
      if (compiled->ok()) {
        m_formats.push_back({resource.Name, literal_characters(format), std::move(compiled)});
      }
    }
  }
}

ResourceTypeMatcher::~ResourceTypeMatcher() = default;

std::vector<std::string> ResourceTypeMatcher::types_of(std::string_view resource) const
{
  std::vector<std::string> types;
  std::size_t best = 0;
  for (const Format& format : m_formats) {
    if (format.literal_characters < best || !RE2::FullMatch(resource, *format.pattern)) {
      continue;
    }
    if (format.literal_characters > best || types.empty()) {
      types.clear();
      best = format.literal_characters;
    }
    if (std::find(types.begin(), types.end(), format.type) == types.end()) {
      types.push_back(format.type);
    }
  }
  return types;
}

} // namespace permissions
