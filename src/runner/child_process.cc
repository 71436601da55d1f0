#include "runner/child_process.h"

#include "runner/fd.h"
#include "util/output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

} // namespace

int exit_status_from_wait(int wait_status)
{
  if (WIFSIGNALED(wait_status)) {
    return 128 + WTERMSIG(wait_status);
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
