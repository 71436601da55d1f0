#pragma once

// The human-readable rendering of a finished diagnosis: plain UTF-8 with line
// feeds, values printed as they are.

#include "model/diagnosis.h"

#include <string>

namespace report {

enum class Verbosity { standard, verbose };

std::string render_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity);

} // namespace report
