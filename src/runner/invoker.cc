#include "runner/invoker.h"

#include "runner/aws_cli_interface.h"
#include "runner/child_process.h"
#include "runner/fd.h"
#include "runner/pump_thread.h"
#include "util/signal_watch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

extern char** environ;

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view timed_out_text = "AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)";
constexpr std::string_view interrupted_text = "AWS diagnostic call interrupted by a signal";
// Longer limits are treated as this one, which keeps the deadline arithmetic
// far from overflow (about 31 years).
constexpr std::uint64_t longest_timeout_seconds = 1'000'000'000;
// After a time-out the killed group's pipes close at once; a reader whose
// pipe is held by a process that left the group is given up after this.
constexpr std::chrono::milliseconds reader_grace{500};

std::vector<std::string> diagnostic_environment()
{
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::any_of(aws_cli::diagnostic_environment.begin(),
                                aws_cli::diagnostic_environment.end(),
                                [&](const aws_cli::EnvironmentSetting& setting) {
                                  return setting.name == name;
                                });
    if (!replaced) {
      environment.emplace_back(text);
    }
  }
  for (const aws_cli::EnvironmentSetting& setting : aws_cli::diagnostic_environment) {
    environment.push_back(std::string(setting.name) + "=" + std::string(setting.value));
  }
  return environment;
}

std::vector<std::string> command_line(const AwsCliContext& context, const std::vector<std::string>& words)
{
  std::vector<std::string> line{*context.executable};
  if (context.profile) {
    line.emplace_back(aws_cli::profile_option);
    line.push_back(*context.profile);
  }
  if (context.region) {
    line.emplace_back(aws_cli::region_option);
    line.push_back(*context.region);
  }
  line.insert(line.end(), words.begin(), words.end());
  return line;
}

// Waits until the pump has ended, `deadline` has passed or a termination
// signal was caught; true when the pump has ended.
bool drained_by(const PumpThread& pump, Clock::time_point deadline)
{
  while (util::termination_signal() == 0) {
    const Clock::time_point slice = std::min(deadline, Clock::now() + diagnostic_poll_interval);
    if (pump.wait_until(slice)) {
      return true;
    }
    if (slice >= deadline) {
      return false;
    }
  }
  return false;
}

struct OutputPumps
{
  PumpThread standard_output;
  PumpThread standard_error;
};

// Starts a pump on the read end of each pipe that keeps the last bytes of
// its stream and drops the rest.
util::Result<OutputPumps> start_pumps(OutputPipes& pipes)
{
  util::Result<PumpThread> stdout_pump = PumpThread::start(
    std::move(pipes.standard_output.read), std::make_unique<DiscardSink>(), diagnostic_output_limit);
  if (!stdout_pump) {
    return util::fail(stdout_pump.error());
  }
  util::Result<PumpThread> stderr_pump = PumpThread::start(
    std::move(pipes.standard_error.read), std::make_unique<DiscardSink>(), diagnostic_output_limit);
  if (!stderr_pump) {
    pipes.standard_output.write.reset();
    (void)stdout_pump->join("");
    return util::fail(stderr_pump.error());
  }
  return OutputPumps{std::move(*stdout_pump), std::move(*stderr_pump)};
}

struct StartedCall
{
  ChildProcess child;
  // The time limit runs from just before the start.
  Clock::time_point deadline;
};

// Starts the call in a process group of its own, standard input empty and
// the pipes' write ends as its output, and closes this program's copies of
// those ends.
util::Result<StartedCall> start_call(const AwsCliContext& context,
                                     const std::vector<std::string>& words,
                                     std::uint64_t timeout_seconds,
                                     OutputPipes& pipes,
                                     OutputPumps& pumps)
{
  SpawnOptions options;
  options.standard_input = StandardInput::null_device;
  options.standard_output = pipes.standard_output.write.get();
  options.standard_error = pipes.standard_error.write.get();
  options.environment = diagnostic_environment();
  options.process_group = ProcessGroup::own;
  // A call never outlives this program, however it ends.
  options.dies_with_this_program = true;
  const Clock::time_point start = Clock::now();
  util::Result<ChildProcess> child = spawn_process(command_line(context, words), options);
  pipes.standard_output.write.reset();
  pipes.standard_error.write.reset();
  if (!child) {
    (void)pumps.standard_output.join("");
    (void)pumps.standard_error.join("");
    return util::fail(child.error());
  }
  const Clock::time_point deadline =
    start + std::chrono::seconds(std::min(timeout_seconds, longest_timeout_seconds));
  return StartedCall{std::move(*child), deadline};
}

// Waits for the call to end until `deadline`: its exit status, or nothing
// when it still runs. A termination signal caught meanwhile wakes the wait:
// the call is then killed like one that ran out of time.
util::Result<std::optional<int>> wait_for_call(ChildProcess& child, Clock::time_point deadline)
{
  while (true) {
    util::Result<std::optional<int>> ended =
      child.wait_until(deadline, diagnostic_poll_interval, util::signal_descriptor());
    if (!ended || *ended || util::termination_signal() != 0 || Clock::now() >= deadline) {
      return ended;
    }
    // Woken by a signal meant to be passed on, which nobody here can take.
    (void)util::take_forwarded_signal();
  }
}

// Kills the call's process group, reaps the call when it has not ended yet
// and gives its readers a short while to see their pipes close: the error of
// a call that ran out of time or was interrupted.
util::Error abandon_call(ChildProcess& child, const std::optional<int>& exit_code, const OutputPumps& pumps)
{
  if (util::Status killed = child.kill(); !killed) {
    return util::fail(killed.error());
  }
  if (!exit_code) {
    if (util::Result<int> waited = child.wait(); !waited) {
      return util::fail(waited.error());
    }
  }
  if (util::termination_signal() != 0) {
    // The program is about to end; the readers are not waited for.
    return util::fail(std::string(interrupted_text));
  }
  const Clock::time_point grace_end = Clock::now() + reader_grace;
  (void)pumps.standard_output.wait_until(grace_end);
  (void)pumps.standard_error.wait_until(grace_end);
  return util::fail(std::string(timed_out_text));
}

// Joins the pumps of a call whose output has ended and puts together what
// it left.
util::Result<AwsCliOutput> collect_output(int exit_code, OutputPumps& pumps)
{
  util::Result<StreamTail> stdout_tail = pumps.standard_output.join("diagnostic stdout reader panicked");
  util::Result<StreamTail> stderr_tail = pumps.standard_error.join("diagnostic stderr reader panicked");
  if (!stdout_tail) {
    return util::fail(stdout_tail.error());
  }
  if (!stderr_tail) {
    return util::fail(stderr_tail.error());
  }
  return AwsCliOutput{std::move(stdout_tail->tail),
                      std::move(stderr_tail->tail),
                      exit_code == 0,
                      stdout_tail->truncated || stderr_tail->truncated};
}

} // namespace

util::Result<AwsCliOutput> invoke_aws_cli(const AwsCliContext& context,
                                          const std::vector<std::string>& words,
                                          std::uint64_t timeout_seconds)
{
  if (!context.executable) {
    return util::fail(not_aws_cli_error);
  }
  if (util::termination_signal() != 0) {
    return util::fail(std::string(interrupted_text));
  }
  util::Result<OutputPipes> pipes = make_output_pipes();
  if (!pipes) {
    return util::fail(pipes.error());
  }
  util::Result<OutputPumps> pumps = start_pumps(*pipes);
  if (!pumps) {
    return util::fail(pumps.error());
  }
  util::Result<StartedCall> call = start_call(context, words, timeout_seconds, *pipes, *pumps);
  if (!call) {
    return util::fail(call.error());
  }
  util::Result<std::optional<int>> ended = wait_for_call(call->child, call->deadline);
  if (!ended) {
    return util::fail(ended.error());
  }
  const std::optional<int> exit_code = *ended;
  // The call has ended only when its output has too: a helper it started may
  // still hold the pipes, and the time limit covers that wait as well.
  const bool drained = exit_code && drained_by(pumps->standard_output, call->deadline) &&
                       drained_by(pumps->standard_error, call->deadline);
  if (!drained) {
    return abandon_call(call->child, exit_code, *pumps);
  }
  return collect_output(*exit_code, *pumps);
}

} // namespace runner
