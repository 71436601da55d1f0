// The region an error text names: whatever the text, the answer is absent or
// one region word (lower-case letters, digits and hyphens) that the text or
// the resource holds.
#include "aws/text_region.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  model::ParsedError parsed;
  // The first line stands for the resource, the whole input for the text.
  const std::size_t line_end = input.find('\n');
  parsed.resource = std::string(input.substr(0, line_end));
  const std::optional<std::string> region = aws::region_named_in(parsed, input);
  if (!region) {
    return 0;
  }
  fuzz::check(!region->empty(), "an empty region", input);
  fuzz::check(input.find(*region) != std::string_view::npos, "a region that the input does not hold", *region);
  for (char c : *region) {
    fuzz::check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-', "a region with another character",
                *region);
  }
  return 0;
}
