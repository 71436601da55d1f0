#pragma once

// `--redact`: the structure of a failure without saying whose or which.
// Every identifier is replaced by a fixed placeholder.

#include "model/diagnosis.h"

namespace model {

CallerIdentity redact_identity(const CallerIdentity& identity);
Diagnosis redact_diagnosis(Diagnosis diagnosis);

// The placeholder ARN of each principal form.
std::string_view placeholder_arn(PrincipalType type);

} // namespace model
