#pragma once

// Keeps credentials out of every report and keeps control characters from
// moving the user's terminal. Applied to every outside text, always.

#include <string>
#include <string_view>

namespace model {

// Takes the text by value: a large text moved in is not copied.
std::string mask_credentials(std::string text);

} // namespace model
