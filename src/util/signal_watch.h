#pragma once

// Signals that ask this program to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while it
// waits for other processes. A handler may do almost nothing safely, so it
// only notes the signal and writes one record to a pipe; the waits of the
// main thread watch the pipe's reading end next to what they wait for, wake
// at once, and act on the main thread: a wrapped command has the signal
// passed on to it, a diagnostic call is killed and the command ends.

#include "util/exit_status.h"

#include <array>
#include <csignal>
#include <optional>
#include <span>
#include <sys/types.h>
#include <vector>

namespace util {

// SIGQUIT (the terminal's Ctrl-\) ends the program's own work as SIGTERM does,
// rather than leaving its calls running.
inline constexpr std::array<int, 4> termination_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a caught signal is for.
enum class CaughtSignals {
  // Recorded as the command's termination_signal(): the command ends early.
  end_command,
  // Queued for take_forwarded_signal() and not recorded: the caller passes
  // it on to the child it waits for.
  forwarded,
};

// Catches `signals` for its lifetime in place of their action, in the given
// mode, and restores the previous actions and mode when dropped. A signal
// that was ignored when the watch began stays ignored (as under `nohup`).
// Watches nest: an inner one may change the mode of some signals for a while.
// Only the main thread creates and drops watches. Where no pipe can be made,
// a watch changes nothing and the signals keep their actions.
class SignalWatch
{
public:
  SignalWatch(std::span<const int> signals, CaughtSignals mode);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

private:
  struct Changed
  {
    int signal_number;
    struct sigaction previous;
  };
  std::vector<Changed> m_changed;
  std::vector<int> m_modes; // the mode each changed signal had before
  bool m_active = false;
};

// The first signal caught in `end_command` mode while the outermost watch is
// in force, or 0. It is forgotten when that watch ends.
int termination_signal();

// Readable while a caught signal waits to be acted on, and for as long as a
// termination signal is recorded; -1 when no watch has ever been in force.
int signal_descriptor();

// A signal caught in `forwarded` mode.
struct CaughtSignal
{
  int number = 0;
  int code = 0;     // si_code: SI_USER, SI_KERNEL, ...
  pid_t sender = 0; // si_pid, for signals sent by a process
};

// The next signal queued in `forwarded` mode, oldest first, or nothing.
std::optional<CaughtSignal> take_forwarded_signal();

// The exit status of a program that ended on signal N, as a shell reports it.
inline int status_for_signal(int signal_number)
{
  return exit_status::signal_base + signal_number;
}

// Blocks the termination signals in the calling thread for its
// lifetime; a thread started meanwhile inherits the mask and never runs the
// handler, so the signals reach the main thread.
class TerminationSignalsBlocked
{
public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
  sigset_t m_previous;
  bool m_changed = false;
};

} // namespace util
