// The bounded JSON reader against nlohmann's full reader: the same value
// whenever the text is JSON within a small budget, nothing at all otherwise.
#include "fuzz_support.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const util::JsonBudget budget{64, 16};
  const nlohmann::json bounded = util::read_bounded_json(input, budget);
  const nlohmann::json full = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
  if (full.is_discarded()) {
    fuzz::check(bounded.is_discarded(), "the bounded reader read what is not JSON", input);
    return 0;
  }
  if (bounded.is_discarded()) {
    // Only a document beyond the budget may be refused.
    std::size_t values = 0;
    std::size_t deepest = 0;
    struct Walk
    {
      std::size_t& values;
      std::size_t& deepest;
      void operator()(const nlohmann::json& value, std::size_t depth) const
      {
        ++values;
        if (value.is_structured() && deepest <= 16) { // deeper is over budget already
          deepest = std::max(deepest, depth + 1);
          for (auto it = value.begin(); it != value.end(); ++it) {
            values += value.is_object() ? 1 : 0; // the member's name
            (*this)(*it, depth + 1);
          }
        }
      }
    };
    Walk{values, deepest}(full, 0);
    fuzz::check(values > budget.values || deepest > budget.depth, "the bounded reader refused a document within budget",
                input);
    return 0;
  }
  fuzz::check(bounded == full, "the bounded reader read another value", input);
  return 0;
}
