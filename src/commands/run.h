#pragma once

#include "cli/cli.h"

namespace commands {

// Executes the wrapped command; when it fails, explains the failure. Returns
// the exit status derived from the wrapped command's.
int run_and_explain(const cli::Run& options);

// 1 below 2 (negative values included), the status itself up to 254, 255 above.
int exit_status_for(std::int64_t wrapped_status);

} // namespace commands
