#pragma once

// The program's knowledge of AWS CLI error codes and of the wording of AWS
// denial messages: the failure kind, the cause a message states, and the
// advice for a finished finding.

#include "model/diagnosis.h"

#include <optional>
#include <string_view>

namespace model {

// The kind of failure an error code (a namespace before "#" is ignored) and
// its message show.
FailureKind classify_failure(std::string_view code, std::string_view message);
// The same, with the message's Unicode lower case already at hand.
FailureKind classify_failure(std::string_view code, std::string_view message, std::string_view lowered_message);

// The denial cause that a message itself names, if any.
std::optional<DenialCause> reported_cause(std::string_view message);
std::optional<DenialCause> reported_cause_in_lowered(std::string_view lowered_message);

// The advice for one finding; none when its cause is absent or unknown.
std::optional<Remediation> remediation_for(const AuthorizationFinding& finding);

std::string_view guidance_for(DenialCause cause);

} // namespace model
