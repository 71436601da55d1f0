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

constexpr std::string_view timed_out_text = "AWS diagnostic call timed out";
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
  util::Result<Pipe> stdout_pipe = make_pipe();
  if (!stdout_pipe) {
    return util::fail(stdout_pipe.error());
  }
  util::Result<Pipe> stderr_pipe = make_pipe();
  if (!stderr_pipe) {
    return util::fail(stderr_pipe.error());
  }
  util::Result<PumpThread> stdout_pump = PumpThread::start(
    std::move(stdout_pipe->read), std::make_unique<DiscardSink>(), diagnostic_output_limit);
  if (!stdout_pump) {
    return util::fail(stdout_pump.error());
  }
  util::Result<PumpThread> stderr_pump = PumpThread::start(
    std::move(stderr_pipe->read), std::make_unique<DiscardSink>(), diagnostic_output_limit);
  if (!stderr_pump) {
    stdout_pipe->write.reset();
    (void)stdout_pump->join("");
    return util::fail(stderr_pump.error());
  }

  SpawnOptions options;
  options.standard_input = StandardInput::null_device;
  options.standard_output = stdout_pipe->write.get();
  options.standard_error = stderr_pipe->write.get();
  options.environment = diagnostic_environment();
  options.process_group = ProcessGroup::own;
  Clock::time_point start = Clock::now();
  util::Result<ChildProcess> child = spawn_process(command_line(context, words), options);
  stdout_pipe->write.reset();
  stderr_pipe->write.reset();
  if (!child) {
    (void)stdout_pump->join("");
    (void)stderr_pump->join("");
    return util::fail(child.error());
  }

  Clock::time_point deadline =
    start + std::chrono::seconds(std::min(timeout_seconds, longest_timeout_seconds));
  // A termination signal caught meanwhile wakes the wait: the call is then
  // killed like one that ran out of time.
  util::Result<std::optional<int>> ended = std::optional<int>();
  while (true) {
    ended = child->wait_until(deadline, diagnostic_poll_interval, util::signal_descriptor());
    if (!ended || *ended || util::termination_signal() != 0 || Clock::now() >= deadline) {
      break;
    }
    // Woken by a signal meant to be passed on, which nobody here can take.
    (void)util::take_forwarded_signal();
  }
  if (!ended) {
    return util::fail(ended.error());
  }
  const std::optional<int> exit_code = *ended;
  // The call has ended only when its output has too: a helper it started may
  // still hold the pipes, and the time limit covers that wait as well.
  bool drained = exit_code && drained_by(*stdout_pump, deadline) && drained_by(*stderr_pump, deadline);
  if (!drained) {
    if (util::Status killed = child->kill(); !killed) {
      return util::fail(killed.error());
    }
    if (!exit_code) {
      if (util::Result<int> waited = child->wait(); !waited) {
        return util::fail(waited.error());
      }
    }
    if (util::termination_signal() != 0) {
      // The program is about to end; the readers are not waited for.
      return util::fail(std::string(interrupted_text));
    }
    Clock::time_point grace_end = Clock::now() + reader_grace;
    (void)stdout_pump->wait_until(grace_end);
    (void)stderr_pump->wait_until(grace_end);
    return util::fail(std::string(timed_out_text));
  }

  util::Result<StreamTail> stdout_tail = stdout_pump->join("diagnostic stdout reader panicked");
  util::Result<StreamTail> stderr_tail = stderr_pump->join("diagnostic stderr reader panicked");
  if (!stdout_tail) {
    return util::fail(stdout_tail.error());
  }
  if (!stderr_tail) {
    return util::fail(stderr_tail.error());
  }
  return AwsCliOutput{std::move(stdout_tail->tail),
                      std::move(stderr_tail->tail),
                      *exit_code == 0,
                      stdout_tail->truncated || stderr_tail->truncated};
}

} // namespace runner
