#pragma once

// ARN formats of the Service Authorization Reference, such as
// arn:${Partition}:s3:::${BucketName}/${ObjectName}, as patterns that match a
// whole ARN.

#include <optional>
#include <string>
#include <string_view>

namespace permissions {

// An RE2 pattern that matches an ARN of the format as a whole; none when a
// "${" has no closing "}". Partition is one or more characters other than
// ":", Region and Account any number of them; any other placeholder (names
// compare case-sensitively) is one or more characters that are not Unicode
// white space.
std::optional<std::string> arn_format_pattern(std::string_view format);

// Whether the whole resource is of the format. A malformed format, or one
// whose pattern the engine rejects, matches nothing. Linear in the resource.
bool arn_format_matches(std::string_view format, std::string_view resource);

} // namespace permissions
