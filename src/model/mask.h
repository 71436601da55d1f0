#pragma once

// Keeps credentials out of every report and keeps control characters from
// moving the user's terminal. Applied to every outside text, always.

#include <string>
#include <string_view>

namespace model {

// Takes the text by value: a large text moved in is not copied.
std::string mask_credentials(std::string text);

// Only the credentials of mask_credentials (access key IDs, bearer tokens,
// named secret values), in a text decoded as UTF-8 first: for a text that is
// parsed before its parts are masked, since a part cut out of it (the text
// after "name: ") no longer shows the name that makes it a secret. Encoded
// authorization messages stay, for they are read.
std::string mask_credential_values(std::string text);

} // namespace model
