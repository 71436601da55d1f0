#pragma once

// Reading outside JSON documents of up to 8 MiB into a value tree, with a
// bound on what the tree may hold: a tree costs some hundred bytes and a
// memory allocation per value, so a text of a million empty objects or
// numbers would take seconds and hundreds of megabytes. Reading stops at the
// first value past the budget, before the rest of the text is even looked at.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace util {

struct JsonBudget
{
  // Values of any kind, object members' names included.
  std::size_t values = 100'000;
  // Objects and arrays open at once.
  std::size_t depth = 512;
};

// The one JSON value of `text` (white space around it allowed), or a
// discarded value when the text is not JSON or exceeds the budget.
nlohmann::json read_bounded_json(std::string_view text, JsonBudget budget = {});

} // namespace util
