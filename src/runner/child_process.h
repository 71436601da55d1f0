#pragma once

// Starting a program as a child process (argument vector, never a shell) and
// owning it until it has been reaped.

#include "util/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace runner {

enum class StandardInput { inherit, null_device };
enum class ProcessGroup { inherit, own };

struct SpawnOptions
{
  StandardInput standard_input = StandardInput::inherit;
  // Descriptors that become the child's standard output and error.
  int standard_output = -1;
  int standard_error = -1;
  // The child's whole environment ("NAME=value" entries); absent = inherited.
  std::optional<std::vector<std::string>> environment;
  // A child in its own group can be killed together with its descendants.
  ProcessGroup process_group = ProcessGroup::inherit;
  // Signals reset to their default action in the child, besides SIGPIPE
  // (which this program ignores and every child gets back at its default).
  std::vector<int> default_signals;
  // With a group of its own: the group is killed when this program ends,
  // also when it is killed with SIGKILL and cannot clean up. The child is
  // then watched by a small guardian process, a copy of this one that leads
  // the group, waits for the program and exits as it did; the kernel tells
  // the guardian when this program is gone (PR_SET_PDEATHSIG), and it kills
  // the whole group. The pid of the ChildProcess is the guardian's, and what
  // it waits for is the program's status. For this program's own calls,
  // never for the user's command.
  bool dies_with_this_program = false;
};

// A started child process. Dropping it reaps the child, first killing its
// process group when it has one of its own, so no zombie is left behind.
class ChildProcess
{
public:
  ChildProcess(pid_t pid, ProcessGroup group) : m_pid(pid), m_group(group) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return m_pid; }

  // Blocks until the child has ended; returns its exit status, or 128 + N
  // when signal N ended it.
  util::Result<int> wait();
  // The exit status when the child has ended, nothing while it still runs.
  util::Result<std::optional<int>> try_wait();
  // Waits for the child to end until `deadline` at the latest, or until
  // `wake` (a descriptor, or -1 for none) is readable: its exit status, or
  // nothing when it still runs then. The wait wakes as the child ends
  // (through a process descriptor); where the kernel has none, it checks
  // after 1 ms and backs off to every `longest_pause`.
  util::Result<std::optional<int>> wait_until(std::chrono::steady_clock::time_point deadline,
                                              std::chrono::milliseconds longest_pause,
                                              int wake = -1);
  // Sends SIGKILL to the child's process group (own group) or to the child.
  // A child or group that is already gone counts as killed.
  util::Status kill();

private:
  pid_t m_pid = -1;
  ProcessGroup m_group = ProcessGroup::inherit;
  bool m_reaped = false;
};

// Starts words[0] (searched on PATH unless it contains a slash) with the
// remaining words as its arguments. The error is the OS error text.
util::Result<ChildProcess> spawn_process(const std::vector<std::string>& words,
                                         const SpawnOptions& options);

// The status a shell would report: the exit code, or 128 + N for signal N.
int exit_status_from_wait(int wait_status);

} // namespace runner
