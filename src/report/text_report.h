#pragma once

// The human-readable rendering of a finished diagnosis: plain UTF-8 with line
// feeds, values printed as they are.

#include "model/diagnosis.h"
#include "util/sink.h"

#include <string>

namespace report {

enum class Verbosity { standard, verbose };

void write_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity, util::OutputSink& sink);
std::string render_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity);

} // namespace report
