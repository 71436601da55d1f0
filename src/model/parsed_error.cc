#include "model/parsed_error.h"

namespace model {

std::optional<std::string> other_denials_note(const ParsedError& parsed)
{
  const std::size_t count = parsed.other_denials.size();
  if (count == 0) {
    return std::nullopt;
  }
  std::string note = "The error text holds " + std::to_string(count) + (count == 1 ? " more denial" : " more denials") +
                     " than the one diagnosed: ";
  for (std::size_t i = 0; i < count; ++i) {
    const DenialMention& denial = parsed.other_denials[i];
    if (i > 0) {
      note += "; ";
    }
    note += denial.action.value_or("an action it does not name");
    if (denial.resource) {
      note += " on " + *denial.resource;
    }
  }
  note += ".";
  return note;
}

} // namespace model
