#pragma once

#include "model/diagnosis.h"

#include <cstdint>

namespace cli {

// Checks each candidate policy of the diagnosis against the public
// Service Authorization Reference; never fails the command.
void check_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t request_timeout_seconds);

} // namespace cli
