#pragma once

// Keeps credentials out of every report and keeps control characters from
// moving the user's terminal. Applied to every outside text, always.

#include <string>
#include <string_view>

namespace model {

std::string mask_credentials(std::string_view text);

} // namespace model
