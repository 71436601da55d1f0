#pragma once

#include "cli/cli.h"
#include "model/diagnosis.h"

#include <string>

namespace commands {

// Analyses a saved AWS CLI error text offline and writes one report;
// returns the exit status.
int run_explain(const cli::Explain& options);

// The offline analysis of one saved error text: parse, classify, the
// evidence in the text itself, assembly. No AWS call is made.
model::Diagnosis analyse_saved_error(std::string text);

} // namespace commands
