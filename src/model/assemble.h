#pragma once

// Turns what a command collected about one failed AWS CLI command into the
// finished diagnosis: the result word, every outside text masked, the
// reportable part of the parsed error, and the remediation list.

#include "model/diagnosis.h"
#include "model/parsed_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

Diagnosis assemble_diagnosis(std::int32_t exit_code, FailureKind kind, std::optional<CallerIdentity> identity,
                             std::optional<ParsedError> parsed, std::vector<AuthorizationFinding> findings,
                             std::vector<std::string> notes, std::optional<std::string> credential_source);

} // namespace model
