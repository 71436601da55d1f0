// ARN formats as patterns: a format with an unclosed "${" has none, every
// format matches an ARN written in it, a format without placeholders matches
// only itself, and matching stays linear (the time bound of the run).
#include "fuzz_support.h"
#include "permissions/arn_pattern.h"

namespace {

bool has_unclosed_placeholder(std::string_view format)
{
  for (std::size_t open = format.find("${"); open != std::string_view::npos; open = format.find("${")) {
    const std::size_t close = format.find('}', open + 2);
    if (close == std::string_view::npos) {
      return true;
    }
    format.remove_prefix(close + 1);
  }
  return false;
}

std::string example_of(std::string_view format)
{
  std::string out;
  while (true) {
    const std::size_t open = format.find("${");
    if (open == std::string_view::npos) {
      return out + std::string(format);
    }
    const std::size_t close = format.find('}', open + 2);
    out += std::string(format.substr(0, open)) + "x";
    format.remove_prefix(close + 1);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // The format is the first line, the resource the rest.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view format = input.substr(0, newline);
  const std::string_view resource = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  const std::optional<std::string> pattern = permissions::arn_format_pattern(format);
  fuzz::check(pattern.has_value() != has_unclosed_placeholder(format), "pattern presence disagrees with the braces",
              format);
  const bool matched = permissions::arn_format_matches(format, resource);
  if (!pattern) {
    fuzz::check(!matched, "a malformed format matched", format);
    return 0;
  }
  if (!fuzz::is_valid_utf8(format) || !fuzz::is_valid_utf8(resource)) {
    return 0;
  }
  const std::string example = example_of(format);
  fuzz::check(permissions::arn_format_matches(format, example), "a format does not match its own example", example);
  if (format.find("${") == std::string_view::npos) {
    fuzz::check(matched == (resource == format), "a format without placeholders matched another text", resource);
  }
  return 0;
}
