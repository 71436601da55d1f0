#pragma once

// Keeps credentials out of every report and keeps control characters from
// moving the user's terminal. Applied to every outside text, always.

#include "model/diagnosis.h"

#include <optional>
#include <string>
#include <string_view>

namespace model {

// Takes the text by value: a large text moved in is not copied.
std::string mask_credentials(std::string text);

// The same, in place; an absent text stays absent.
void mask_in_place(std::string& text);
void mask_in_place(std::optional<std::string>& text);

// Masks, in place, every outside text of an identity (a real account ID is
// twelve digits and passes unchanged) and of a finding.
void mask_identity(CallerIdentity& identity);
void mask_finding(AuthorizationFinding& finding);

// Only the values that their names, their place or their context make
// secret (see mask_credentials), in a text decoded as UTF-8 first (JSON's
// escapes of ASCII decoded too): for a text that is parsed before its parts
// are masked, since a part cut out of it (the text after "name: ", a line of
// a wrapped value, a column of a record, the body of a private key) no
// longer shows what it is. Access key IDs, bearer tokens and encoded
// authorization messages are left for mask_credentials; the last are read by
// the parser. The result is valid UTF-8: a value replaced ends at white space
// or ASCII punctuation, never inside a character.
std::string mask_credential_values(std::string text);

} // namespace model
