#include "permissions/arn_pattern.h"

#include "util/regex.h"

#include <re2/re2.h>

namespace permissions {
namespace {

std::string_view placeholder_pattern(std::string_view name)
{
  if (name == "Partition") {
    return "[^:]+";
  }
  if (name == "Region" || name == "Account") {
    return "[^:]*";
  }
  return "[^" DENISCOPE_SPACE_CHARS "]+";
}

} // namespace

std::optional<std::string> arn_format_pattern(std::string_view format)
{
  std::string pattern = "^";
  std::string_view rest = format;
  for (std::size_t open = rest.find("${"); open != std::string_view::npos; open = rest.find("${")) {
    pattern += RE2::QuoteMeta(rest.substr(0, open));
    const std::size_t close = rest.find('}', open + 2);
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    pattern += placeholder_pattern(rest.substr(open + 2, close - open - 2));
    rest.remove_prefix(close + 1);
  }
  pattern += RE2::QuoteMeta(rest);
  pattern += "$";
  return pattern;
}

bool arn_format_matches(std::string_view format, std::string_view resource)
{
  const std::optional<std::string> pattern = arn_format_pattern(format);
  if (!pattern) {
    return false;
  }
  RE2::Options options;
  options.set_log_errors(false); // a rejected pattern is skipped silently
  const RE2 re(*pattern, options);
  return re.ok() && RE2::FullMatch(resource, re);
}

} // namespace permissions
