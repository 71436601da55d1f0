#pragma once

// Which resource types of a service an ARN is of, by the ARN formats of the
// Service Authorization Reference.

#include "permissions/service_reference.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace permissions {

class ResourceTypeMatcher
{
public:
  explicit ResourceTypeMatcher(const ServiceReference& reference);
  ~ResourceTypeMatcher();
  ResourceTypeMatcher(const ResourceTypeMatcher&) = delete;
  ResourceTypeMatcher& operator=(const ResourceTypeMatcher&) = delete;

  // The types whose ARN format matches the whole resource with the most
  // literal characters (arn:aws:s3:::bucket/key matches the bucket format,
  // whose bucket name may hold "/", and the object format, and is an
  // object). Several on a tie; none when no format matches. Linear in the
  // resource for each format.
  std::vector<std::string> types_of(std::string_view resource) const;

private:
  struct Format
  {
    std::string type;
    std::size_t literal_characters = 0;
    std::unique_ptr<re2::RE2> pattern;
  };
  std::vector<Format> m_formats;
};

} // namespace permissions
