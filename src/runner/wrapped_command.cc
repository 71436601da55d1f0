#include "runner/wrapped_command.h"

#include "runner/child_process.h"
#include "runner/fd.h"
#include "runner/pump_thread.h"
#include "util/output.h"
#include "util/signal_watch.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace runner {

namespace {

// Ignores the terminal's interrupt and quit signals in this process for its
// lifetime. The child, in the same foreground process group, still gets them
// at their default action; signals that were already ignored when the
// program started stay ignored for the child too.
class TerminalSignalsIgnored
{
public:
  TerminalSignalsIgnored()
  {
    for (int signal_number : {SIGINT, SIGQUIT}) {
      struct sigaction previous = {};
      if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      if (::sigaction(signal_number, &ignore, nullptr) == 0) {
        m_changed.push_back(signal_number);
        m_previous.push_back(previous);
      }
    }
  }
  ~TerminalSignalsIgnored()
  {
    for (std::size_t i = 0; i < m_changed.size(); ++i) {
      ::sigaction(m_changed[i], &m_previous[i], nullptr);
    }
  }
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

  const std::vector<int>& changed() const { return m_changed; }

private:
  std::vector<int> m_changed;
  std::vector<struct sigaction> m_previous;
};

// The signals passed on to the command rather than ending this program.
constexpr std::array<int, 2> forwarded_signals{SIGTERM, SIGHUP};

// The command shares this program's process group. A signal that the kernel
// sent to the whole group (the terminal's hangup reaches the foreground
// group; only a session leader gets one of its own) has reached the command
// already, and one the command sent itself is not sent back to it.
bool pass_on(const util::CaughtSignal& caught, pid_t child)
{
  if (caught.code == SI_KERNEL) {
    return ::getsid(0) == ::getpid();
  }
  const bool sent_by_a_process = caught.code == SI_USER || caught.code == SI_QUEUE || caught.code == SI_TKILL;
  return !(sent_by_a_process && caught.sender == child);
}

// Waits for the command to end, passing on the signals caught meanwhile.
util::Result<int> wait_passing_on_signals(ChildProcess& child)
{
  int wake = util::signal_descriptor();
  while (true) {
    util::Result<std::optional<int>> ended =
      child.wait_until(std::chrono::steady_clock::time_point::max(), std::chrono::milliseconds(50), wake);
    if (!ended) {
      return util::relay(ended);
    }
    if (*ended) {
      return **ended;
    }
    bool took = false;
    while (std::optional<util::CaughtSignal> caught = util::take_forwarded_signal()) {
      took = true;
      if (pass_on(*caught, child.pid())) {
        // The child is not reaped yet, so its pid is still its own.
        (void)::kill(child.pid(), caught->number);
      }
    }
    if (!took && util::termination_signal() != 0) {
      // Readable for a termination an outer watch caught: not ours to act
      // on here, and not a reason to spin.
      wake = -1;
    }
  }
}

// This program's environment with `added` after it; none when nothing is added.
std::optional<std::vector<std::string>> environment_with(const std::vector<std::string>& added)
{
  if (added.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

// Starts the command with the given write ends as its standard output and
// error, closes this program's copies of them, and waits for the command to
// end while the terminal's signals reach it and SIGTERM and SIGHUP sent to
// this program are passed on to it. Afterwards all of them act on this
// program again.
util::Result<int> start_and_wait(const std::vector<std::string>& words, Fd& stdout_write, Fd& stderr_write,
                                 const std::vector<std::string>& added_environment)
{
  TerminalSignalsIgnored signals_ignored;
  util::SignalWatch signals_forwarded(forwarded_signals, util::CaughtSignals::forwarded);
  if (util::termination_signal() != 0) {
    stdout_write.reset();
    stderr_write.reset();
    return util::fail("a signal ended this program before the command started");
  }
  SpawnOptions options;
  options.standard_input = StandardInput::inherit;
  options.standard_output = stdout_write.get();
  options.standard_error = stderr_write.get();
  options.default_signals = signals_ignored.changed();
  options.environment = environment_with(added_environment);
  util::Result<ChildProcess> child = spawn_process(words, options);
  // From here on the child holds the only write ends: the pumps see the end
  // of the streams when it (and whatever inherited them) has closed them.
  stdout_write.reset();
  stderr_write.reset();
  if (!child) {
    return util::relay(child);
  }
  return wait_passing_on_signals(*child);
}

// Both capture files; standard output's only when it is captured.
struct Captures
{
  std::optional<OutputCapture> standard_output;
  OutputCapture standard_error;
};

util::Result<Captures> create_captures(CaptureStdout capture_stdout)
{
  std::optional<OutputCapture> stdout_capture;
  if (capture_stdout == CaptureStdout::yes) {
    util::Result<OutputCapture> created = OutputCapture::create(stdout_capture_limit);
    if (!created) {
      return util::relay(created);
    }
    stdout_capture.emplace(std::move(*created));
  }
  util::Result<OutputCapture> stderr_capture = OutputCapture::create(stderr_capture_limit);
  if (!stderr_capture) {
    return util::relay(stderr_capture);
  }
  return Captures{std::move(stdout_capture), std::move(*stderr_capture)};
}

struct OutputPumps
{
  PumpThread standard_output;
  PumpThread standard_error;
};

// Starts a pump on the read end of each pipe: standard output to this
// program's own or to its capture, standard error to its capture and, when
// shown, to this program's own; each keeps its analysis tail. The pumps
// start before the child; until it exists they wait on pipes whose write
// ends only this program holds.
util::Result<OutputPumps> start_pumps(OutputPipes& pipes, Captures& captures, ShowStderr show_stderr)
{
  const bool captured = captures.standard_output.has_value();
  util::Result<PumpThread> stdout_pump =
    PumpThread::start(std::move(pipes.standard_output.read), captured ? -1 : STDOUT_FILENO, true,
                      captured ? captures.standard_output->writer() : nullptr, stdout_analysis_tail);
  if (!stdout_pump) {
    return util::relay(stdout_pump);
  }
  // A standard error that cannot be written to is no reason to stop reading
  // the command's: the analysis needs it.
  util::Result<PumpThread> stderr_pump =
    PumpThread::start(std::move(pipes.standard_error.read), show_stderr == ShowStderr::live ? STDERR_FILENO : -1,
                      false, captures.standard_error.writer(), stderr_analysis_tail);
  if (!stderr_pump) {
    pipes.standard_output.write.reset();
    (void)stdout_pump->join("");
    return util::relay(stderr_pump);
  }
  return OutputPumps{std::move(*stdout_pump), std::move(*stderr_pump)};
}

// Gives the streams of a command that has exited the grace time to end;
// then each passes on what its pipe holds and ends. True when a stream was
// still held open.
bool end_streams(OutputPumps& pumps)
{
  const auto deadline = std::chrono::steady_clock::now() + output_grace;
  const bool ended = pumps.standard_output.wait_until(deadline) && pumps.standard_error.wait_until(deadline);
  if (!ended) {
    pumps.standard_output.stop();
    pumps.standard_error.stop();
  }
  return !ended;
}

// Joins the pumps of a command that has ended and puts together what it left.
util::Result<WrappedRun> collect_output(int exit_code, OutputPumps& pumps, Captures& captures)
{
  const bool left_behind = end_streams(pumps);
  util::Result<StreamTail> stdout_tail = pumps.standard_output.join("stdout reader thread panicked");
  util::Result<StreamTail> stderr_tail = pumps.standard_error.join("stderr reader thread panicked");
  // This program's output that cannot be written is no failure to collect
  // the command's output: the command saw its own pipe close, as it would
  // have in a plain pipeline. A reader that has gone left on purpose; any
  // other failure is the run's to tell. The pump of a streamed standard
  // output reads a pipe of this program's, whose reads do not fail: an
  // error with an errno is a write to this program's standard output.
  const int write_error = !captures.standard_output && !stdout_tail ? stdout_tail.os_error() : 0;
  const bool reader_gone = write_error != 0 && util::reader_has_gone(write_error);
  if (!stdout_tail && write_error == 0) {
    return util::relay(stdout_tail);
  }
  if (!stderr_tail) {
    return util::relay(stderr_tail);
  }
  WrappedRun run{exit_code,
                 std::move(captures.standard_output),
                 std::move(captures.standard_error),
                 std::move(stderr_tail->tail),
                 stderr_tail->truncated,
                 {},
                 false,
                 left_behind,
                 reader_gone,
                 write_error != 0 && !reader_gone ? util::error_text(write_error) : std::string()};
  if (stdout_tail) {
    run.stdout_tail = std::move(stdout_tail->tail);
    run.stdout_tail_truncated = stdout_tail->truncated;
  }
  return run;
}

// Larger pipes take larger writes of the command and larger reads of the
// pumps: fewer wake-ups for a stream of many megabytes. The system's limit
// for an unprivileged process may refuse it; the default size then stays.
void enlarge(const OutputPipes& pipes)
{
  constexpr int size = 1024 * 1024;
  (void)::fcntl(pipes.standard_output.write.get(), F_SETPIPE_SZ, size);
}

} // namespace

util::Result<WrappedRun> run_wrapped_command(const std::vector<std::string>& words, CaptureStdout capture_stdout,
                                             ShowStderr show_stderr,
                                             const std::vector<std::string>& added_environment)
{
  if (words.empty()) {
    return util::fail("no command was given");
  }
  // Everything that can fail for lack of resources comes before the start,
  // so that a failure never leaves the user's command running unattended.
  util::Result<Captures> captures = create_captures(capture_stdout);
  if (!captures) {
    return util::relay(captures);
  }
  util::Result<OutputPipes> pipes = make_output_pipes();
  if (!pipes) {
    return util::relay(pipes);
  }
  enlarge(*pipes);
  util::Result<OutputPumps> pumps = start_pumps(*pipes, *captures, show_stderr);
  if (!pumps) {
    return util::relay(pumps);
  }
  util::Result<int> exit_code =
    start_and_wait(words, pipes->standard_output.write, pipes->standard_error.write, added_environment);
  if (!exit_code) {
    (void)pumps->standard_output.join("");
    (void)pumps->standard_error.join("");
    return util::relay(exit_code);
  }
  return collect_output(*exit_code, *pumps, *captures);
}

} // namespace runner
