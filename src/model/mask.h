#pragma once

// Keeps credentials out of every report and keeps control characters from
// moving the user's terminal. Applied to every outside text, always.

#include "model/diagnosis.h"

#include <string>
#include <string_view>

namespace model {

// Takes the text by value: a large text moved in is not copied.
std::string mask_credentials(std::string text);

// Masks, in place, every outside text of an identity (a real account ID is
// twelve digits and passes unchanged) and of a finding.
void mask_identity(CallerIdentity& identity);
void mask_finding(AuthorizationFinding& finding);

} // namespace model
