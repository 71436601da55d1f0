#include "aws/paced_call.h"

#include "aws/error_parser.h"
#include "model/diagnosis.h"

#include <random>
#include <thread>

namespace aws {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds pause_before_retry(const CallPacing& pacing, unsigned retry)
{
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_real_distribution<double> spread(0.75, 1.25);
  const double base = static_cast<double>(pacing.first_backoff.count()) * static_cast<double>(1u << (retry - 1));
  return std::chrono::milliseconds(static_cast<long long>(base * spread(random)));
}

} // namespace

bool refused_for_rate(const runner::AwsCliOutput& output)
{
  if (output.success) {
    return false;
  }
  // By its code and wording only: the AWS CLI adds "(reached max retries: N)"
  // to every error once its own retries are used up, and with retries off
  // (max_attempts = 1) to a plain denial too.
  const std::optional<ParsedError> parsed = parse_error_text(output.standard_error);
  return parsed && parsed->failure_kind == model::FailureKind::throttling;
}

util::Result<runner::AwsCliOutput> invoke_paced(const runner::AwsCliContext& context,
                                                const std::vector<std::string>& words, std::uint64_t timeout_seconds,
                                                const CallPacing& pacing, util::TaskControl& control)
{
  const Clock::time_point start = Clock::now();
  std::uint64_t seconds_left = timeout_seconds;
  for (unsigned attempt = 1;; ++attempt) {
    util::Result<runner::AwsCliOutput> call = runner::invoke_aws_cli(context, words, seconds_left);
    if (!call || !refused_for_rate(*call)) {
      if (call && call->success) {
        control.went_through();
      }
      return call;
    }
    control.slow_down();
    if (attempt >= pacing.tries || control.abandoned()) {
      return call;
    }
    // The pause and the next try must both fit in what is left of the limit.
    const Clock::time_point resume = Clock::now() + pause_before_retry(pacing, attempt);
    const auto used = std::chrono::ceil<std::chrono::seconds>(resume - start).count();
    if (static_cast<std::uint64_t>(used) >= timeout_seconds) {
      return call;
    }
    seconds_left = timeout_seconds - static_cast<std::uint64_t>(used);
    std::this_thread::sleep_until(resume);
    if (control.abandoned()) {
      return call;
    }
  }
}

} // namespace aws
