#pragma once

#include "cli/cli.h"

namespace cli {

// Analyses a saved AWS CLI error text offline and writes one report;
// returns the exit status.
int run_explain(const Explain& options);

} // namespace cli
