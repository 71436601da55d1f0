#pragma once

// Follow-up calls that AWS may refuse for rate: such a call is tried again
// after a growing pause, and the calls running beside it are told to slow
// down, all within the call's own time limit.

#include "runner/aws_cli_context.h"
#include "runner/invoker.h"
#include "util/ordered_pool.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aws {

struct CallPacing
{
  // Calls made at once; 1 makes them one after another.
  unsigned jobs = 1;
  // Tries of a call refused for rate, and the pause before the first retry;
  // each further pause doubles, give or take a quarter at random.
  unsigned tries = 5;
  std::chrono::milliseconds first_backoff{500};
  // After each call has ended: the calls ended so far and the calls in all.
  std::function<void(std::size_t ended, std::size_t total)> progress;
};

// The AWS CLI refused the call for rate: an error whose code or wording is
// throttling (model::classify), whatever the AWS CLI says of its retries.
bool refused_for_rate(const runner::AwsCliOutput& output);

// invoke_aws_cli, tried again while the answer is a refusal for rate, at most
// `pacing.tries` times in all and never past `timeout_seconds` from the
// start. The last try's outcome is returned as it is.
util::Result<runner::AwsCliOutput> invoke_paced(const runner::AwsCliContext& context,
                                                const std::vector<std::string>& words, std::uint64_t timeout_seconds,
                                                const CallPacing& pacing, util::TaskControl& control);

} // namespace aws
