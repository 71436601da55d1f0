#pragma once

// Follow-up AWS CLI calls: the user's AWS CLI with the same profile and region,
// a fixed non-interactive environment, a time limit and bounded output.

#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

// The last bytes of each output stream kept per call.
inline constexpr std::size_t diagnostic_output_limit = 4 * 1024 * 1024;
// How often a running call is checked against its time limit.
inline constexpr std::chrono::milliseconds diagnostic_poll_interval{20};

// A call that ran to completion.
struct AwsCliOutput
{
  // The last 4 MiB (or less) of standard output and of standard error.
  std::string standard_output;
  std::string standard_error;
  // The exit status was 0.
  bool success = false;
  // Either stream was longer than 4 MiB and lost its beginning.
  bool truncated = false;
};

// Runs the context's executable with `--profile P` and `--region R` (when the
// context has them) in front of `words`, standard input empty, and waits at
// most `timeout_seconds` whole seconds for it and its output to end. The call
// runs in a process group of its own, which is killed on time-out and when
// this program ends in any way (also by SIGKILL), so helpers the AWS CLI
// started cannot outlive it. A non-zero exit status is not an error; errors
// are "AWS diagnostic call timed out (raise the limit with
// --diagnostic-timeout SECONDS)", an OS error text or a reader thread's
// failure.
util::Result<AwsCliOutput> invoke_aws_cli(const AwsCliContext& context,
                                          const std::vector<std::string>& words,
                                          std::uint64_t timeout_seconds);

} // namespace runner
