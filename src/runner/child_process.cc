#include "runner/child_process.h"

#include "runner/executable_path.h"
#include "runner/fd.h"
#include "util/exit_status.h"
#include "util/output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace runner {

namespace {

class FileActions
{
public:
  FileActions() { m_error = posix_spawn_file_actions_init(&m_actions); }
  ~FileActions()
  {
    if (m_error == 0) {
      posix_spawn_file_actions_destroy(&m_actions);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  int error() const { return m_error; }
  posix_spawn_file_actions_t* get() { return &m_actions; }

private:
  posix_spawn_file_actions_t m_actions;
  int m_error = 0;
};

class SpawnAttributes
{
public:
  SpawnAttributes() { m_error = posix_spawnattr_init(&m_attributes); }
  ~SpawnAttributes()
  {
    if (m_error == 0) {
      posix_spawnattr_destroy(&m_attributes);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int error() const { return m_error; }
  posix_spawnattr_t* get() { return &m_attributes; }

private:
  posix_spawnattr_t m_attributes;
  int m_error = 0;
};

std::vector<char*> pointers_to(const std::vector<std::string>& strings)
{
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    pointers.push_back(const_cast<char*>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

int set_up(FileActions& actions, SpawnAttributes& attributes, const SpawnOptions& options)
{
  if (actions.error() != 0) {
    return actions.error();
  }
  if (attributes.error() != 0) {
    return attributes.error();
  }
  int error = 0;
  if (options.standard_input == StandardInput::null_device) {
    error = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(actions.get(), options.standard_output, STDOUT_FILENO);
  }
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(actions.get(), options.standard_error, STDERR_FILENO);
  }
  if (error != 0) {
    return error;
  }

  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  for (int signal_number : options.default_signals) {
    sigaddset(&defaults, signal_number);
  }
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.process_group == ProcessGroup::own) {
    flags |= POSIX_SPAWN_SETPGROUP;
    error = posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  }
  if (error == 0) {
    error = posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
  }
  if (error == 0) {
    error = posix_spawnattr_setflags(attributes.get(), flags);
  }
  return error;
}

bool standard_descriptors_open()
{
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) < 0) {
      return false;
    }
  }
  return true;
}

// What the guardian and the program of a guarded child need, all made ready
// before the fork: after it, in a copy of a program that has threads, only
// async-signal-safe system calls may be made (no allocation, no locks).
struct GuardedPlan
{
  pid_t parent = -1;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int standard_input = -1; // -1: inherited
  int standard_output = -1;
  int standard_error = -1;
  int report = -1; // close-on-exec; gets the errno of a start that failed
  const int* default_signals = nullptr;
  std::size_t default_signal_count = 0;
};

// The signal that tells the guardian its parent is gone.
constexpr int parent_death_signal = SIGTERM;

[[noreturn]] void report_and_exit(int report, int error)
{
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Closes every descriptor from 3 up, except `kept`.
void close_other_descriptors(int kept)
{
  const auto close_from_to = [](unsigned first, unsigned last) {
    if (first > last) {
      return;
    }
    if (::syscall(SYS_close_range, first, last, 0) != 0) {
      struct rlimit limit = {};
      const unsigned highest =
          ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<unsigned>(limit.rlim_cur) : 65536;
      for (unsigned fd = first; fd <= last && fd < highest; ++fd) {
        ::close(static_cast<int>(fd));
      }
    }
  };
  close_from_to(3, static_cast<unsigned>(kept) - 1);
  close_from_to(static_cast<unsigned>(kept) + 1, ~0U);
}

// The program of a guarded child, in the child the guardian forked.
[[noreturn]] void start_guarded_program(const GuardedPlan& plan, pid_t guardian)
{
  // Dies with the guardian too, should it be killed alone.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != guardian) {
    ::_exit(127);
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGPIPE, &default_action, nullptr);
  for (std::size_t i = 0; i < plan.default_signal_count; ++i) {
    ::sigaction(plan.default_signals[i], &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  report_and_exit(plan.report, errno);
}

// The guardian: leads the group, starts the program in it and exits as the
// program did; when this program is gone first, kills the whole group.
// Every signal is blocked on entry.
[[noreturn]] void guard(const GuardedPlan& plan)
{
  if (::setpgid(0, 0) != 0) {
    report_and_exit(plan.report, errno);
  }
  // The parent may have gone before the request took effect: then no signal comes.
  if (::prctl(PR_SET_PDEATHSIG, parent_death_signal) != 0 || ::getppid() != plan.parent) {
    ::_exit(127);
  }
  // This program's handlers mean nothing here.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current = {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
        current.sa_handler != SIG_DFL) {
      ::sigaction(number, &default_action, nullptr);
    }
  }
  ::sigaction(SIGCHLD, &default_action, nullptr);
  if ((plan.standard_input >= 0 && ::dup2(plan.standard_input, STDIN_FILENO) < 0) ||
      ::dup2(plan.standard_output, STDOUT_FILENO) < 0 || ::dup2(plan.standard_error, STDERR_FILENO) < 0) {
    report_and_exit(plan.report, errno);
  }
  // Nothing else of this program's: a descriptor held here would keep another
  // call's pipe open.
  close_other_descriptors(plan.report);

  const pid_t guardian = ::getpid();
  // The program execs at once: it borrows the guardian's memory until then,
  // which saves copying it (the guardian waits meanwhile).
  const pid_t program = ::vfork();
  if (program == 0) {
    start_guarded_program(plan, guardian);
  }
  if (program < 0) {
    report_and_exit(plan.report, errno);
  }
  ::close(plan.report);
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  ::close(STDERR_FILENO);

  sigset_t awaited;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGCHLD);
  sigaddset(&awaited, parent_death_signal);
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(program, &status, WNOHANG);
    if (ended == program || (ended < 0 && errno == ECHILD)) {
      if (ended == program && WIFSIGNALED(status)) {
        // Ends on the same signal, without a core file of its own.
        const int number = WTERMSIG(status);
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::sigaction(number, &default_action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        ::kill(guardian, number);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::_exit(128 + number);
      }
      ::_exit(ended == program ? WEXITSTATUS(status) : 127);
    }
    siginfo_t info;
    if (::sigwaitinfo(&awaited, &info) == parent_death_signal && ::getppid() != plan.parent) {
      // This program is gone: nothing of its calls may outlive it.
      ::kill(0, SIGKILL);
      ::_exit(128 + SIGKILL);
    }
  }
}

// A guarded child (SpawnOptions::dies_with_this_program): started by fork,
// since the kernel's parent-death signal cannot be asked for through
// posix_spawn. The result is known once the program has been executed or
// has failed to be.
util::Result<ChildProcess> spawn_guarded(const std::vector<std::string>& words, const SpawnOptions& options)
{
  // As posix_spawnp: a name without a slash is looked up on PATH.
  std::string program = words[0];
  if (program.find('/') == std::string::npos) {
    std::optional<std::string> found = locate_executable(program);
    if (!found) {
      return util::fail(util::error_text(ENOENT), ENOENT);
    }
    program = std::move(*found);
  }
  std::vector<char*> argv = pointers_to(words);
  std::vector<char*> envp = options.environment ? pointers_to(*options.environment) : std::vector<char*>();
  util::Result<Pipe> report = make_pipe();
  if (!report) {
    return util::fail(report.error(), report.os_error());
  }
  Fd null_input;
  if (options.standard_input == StandardInput::null_device) {
    null_input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    util::Result<Fd> moved = above_standard_descriptors(std::move(null_input));
    if (!moved || !moved->valid()) {
      return util::fail(util::error_text(errno), errno);
    }
    null_input = std::move(*moved);
  }
  GuardedPlan plan;
  plan.parent = ::getpid();
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = options.environment ? envp.data() : environ;
  plan.standard_input = null_input.get();
  plan.standard_output = options.standard_output;
  plan.standard_error = options.standard_error;
  plan.report = report->write.get();
  plan.default_signals = options.default_signals.data();
  plan.default_signal_count = options.default_signals.size();

  // No handler of this program may run in the copy.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t guardian = ::fork();
  if (guardian == 0) {
    guard(plan);
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  report->write.reset();
  if (guardian < 0) {
    return util::fail(util::error_text(fork_error), fork_error);
  }
  // Both sides set the group, so that it exists whichever runs first.
  (void)::setpgid(guardian, guardian);
  ChildProcess child(guardian, ProcessGroup::own);
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t count = ::read(report->read.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    got += static_cast<std::size_t>(count);
  }
  if (got == sizeof error) {
    return util::fail(util::error_text(error), error);
  }
  return child;
}

} // namespace

int exit_status_from_wait(int wait_status)
{
  if (WIFSIGNALED(wait_status)) {
    return util::exit_status::signal_base + WTERMSIG(wait_status);
  }
  return WEXITSTATUS(wait_status);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
  : m_pid(other.m_pid), m_group(other.m_group), m_reaped(other.m_reaped)
{
  other.m_reaped = true;
}

ChildProcess::~ChildProcess()
{
  if (m_reaped) {
    return;
  }
  if (m_group == ProcessGroup::own) {
    (void)kill();
  }
  (void)wait();
}

util::Result<int> ChildProcess::wait()
{
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0) {
    if (errno != EINTR) {
      int error = errno;
      // ECHILD: nothing left to reap; do not try again on drop.
      m_reaped = error == ECHILD;
      return util::fail(util::error_text(error));
    }
  }
  m_reaped = true;
  return exit_status_from_wait(status);
}

util::Result<std::optional<int>> ChildProcess::try_wait()
{
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(m_pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    int error = errno;
    m_reaped = error == ECHILD;
    return util::fail(util::error_text(error));
  }
  if (result == 0) {
    return std::optional<int>();
  }
  m_reaped = true;
  return std::optional<int>(exit_status_from_wait(status));
}

util::Result<std::optional<int>> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline,
                                                          std::chrono::milliseconds longest_pause,
                                                          int wake)
{
  using Clock = std::chrono::steady_clock;
  // The child is not reaped yet, so its pid cannot have been reused. With a
  // standard descriptor closed, a new descriptor would take its number, and a
  // reader thread writing to standard output would write to it: then the
  // wait checks by the clock instead.
  const Fd process(standard_descriptors_open() ? static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)) : -1);
  std::chrono::milliseconds pause{1};
  while (true) {
    util::Result<std::optional<int>> checked = try_wait();
    if (!checked || *checked) {
      return checked;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return std::optional<int>();
    }
    // The process descriptor is readable once the child has ended; a signal
    // only ends the wait early.
    pollfd watched[2] = {{process.get(), POLLIN, 0}, {wake, POLLIN, 0}};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!process.valid()) {
      left = std::min<std::chrono::milliseconds>(left, pause);
      pause = std::min(pause * 2, longest_pause);
    }
    // Entries with a negative descriptor are skipped by poll.
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (util::Result<std::optional<int>> ended = try_wait(); !ended || *ended) {
        return ended;
      }
      return std::optional<int>();
    }
  }
}

util::Status ChildProcess::kill()
{
  pid_t target = m_group == ProcessGroup::own ? -m_pid : m_pid;
  if (::kill(target, SIGKILL) != 0 && errno != ESRCH) {
    return util::fail(util::error_text(errno));
  }
  return util::Done{};
}

util::Result<ChildProcess> spawn_process(const std::vector<std::string>& words,
                                         const SpawnOptions& options)
{
  if (words.empty()) {
    return util::fail(util::error_text(ENOENT));
  }
  if (options.dies_with_this_program && options.process_group == ProcessGroup::own) {
    return spawn_guarded(words, options);
  }
  FileActions actions;
  SpawnAttributes attributes;
  if (int error = set_up(actions, attributes, options); error != 0) {
    return util::fail(util::error_text(error));
  }
  std::vector<char*> argv = pointers_to(words);
  std::vector<char*> envp;
  if (options.environment) {
    envp = pointers_to(*options.environment);
  }
  pid_t pid = -1;
  int error = posix_spawnp(&pid,
                           words[0].c_str(),
                           actions.get(),
                           attributes.get(),
                           argv.data(),
                           options.environment ? envp.data() : environ);
  if (error != 0) {
    return util::fail(util::error_text(error), error);
  }
  return ChildProcess(pid, options.process_group);
}

} // namespace runner
