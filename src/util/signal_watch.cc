#include "util/signal_watch.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace util {

namespace {

// One record per caught signal. Pipe writes this small are atomic, so the
// reader always sees whole records.
struct Record
{
  int number;
  int code;
  pid_t sender;
  int forwarded;
};

constexpr int max_signal = 65;

// Shared with the handler, which may run on any thread that does not block
// the signal: lock-free atomics only.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};
std::atomic<int> g_first_termination{0};
std::array<std::atomic<int>, max_signal> g_modes{};
static_assert(std::atomic<int>::is_always_lock_free);

// Main thread only.
int g_depth = 0;

void on_signal(int number, siginfo_t* info, void*)
{
  const int saved_errno = errno;
  const bool forwarded = number > 0 && number < max_signal &&
                         g_modes[static_cast<std::size_t>(number)].load() == static_cast<int>(CaughtSignals::forwarded);
  if (!forwarded) {
    int none = 0;
    g_first_termination.compare_exchange_strong(none, number);
  }
  const Record record{number, info != nullptr ? info->si_code : 0, info != nullptr ? info->si_pid : 0,
                      forwarded ? 1 : 0};
  const int fd = g_write_end.load();
  if (fd >= 0) {
    // A full pipe drops the record; the pipe is readable all the same.
    (void)!::write(fd, &record, sizeof record);
  }
  errno = saved_errno;
}

int above_standard_descriptors(int fd)
{
  if (fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// The pipe lives as long as the program: a handler running late on another
// thread must never write to a descriptor that was closed and reused.
bool pipe_ready()
{
  if (g_read_end.load() >= 0) {
    return true;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  const int read_end = above_standard_descriptors(ends[0]);
  const int write_end = above_standard_descriptors(ends[1]);
  if (read_end < 0 || write_end < 0) {
    if (read_end >= 0) {
      ::close(read_end);
    }
    if (write_end >= 0) {
      ::close(write_end);
    }
    return false;
  }
  g_write_end.store(write_end);
  g_read_end.store(read_end);
  return true;
}

std::optional<Record> read_record()
{
  Record record{};
  ssize_t got;
  do {
    got = ::read(g_read_end.load(), &record, sizeof record);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof record)) {
    return std::nullopt;
  }
  return record;
}

// Keeps the descriptor readable while a termination is recorded, after a
// reader took the record that made it so.
void rearm_if_terminating()
{
  if (g_first_termination.load() != 0) {
    const Record wake{0, 0, 0, 0};
    (void)!::write(g_write_end.load(), &wake, sizeof wake);
  }
}

} // namespace

SignalWatch::SignalWatch(std::span<const int> signals, CaughtSignals mode)
{
  if (!pipe_ready()) {
    return;
  }
  m_active = true;
  ++g_depth;
  for (int number : signals) {
    if (number <= 0 || number >= max_signal) {
      continue;
    }
    struct sigaction previous = {};
    if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    auto& signal_mode = g_modes[static_cast<std::size_t>(number)];
    const int previous_mode = signal_mode.exchange(static_cast<int>(mode));
    struct sigaction caught = {};
    caught.sa_sigaction = &on_signal;
    caught.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&caught.sa_mask);
    for (int other : termination_signals) {
      sigaddset(&caught.sa_mask, other);
    }
    if (::sigaction(number, &caught, nullptr) != 0) {
      signal_mode.store(previous_mode);
      continue;
    }
    m_changed.push_back({number, previous});
    m_modes.push_back(previous_mode);
  }
}

SignalWatch::~SignalWatch()
{
  if (!m_active) {
    return;
  }
  bool ends_forwarding = false;
  for (std::size_t i = m_changed.size(); i-- > 0;) {
    const int number = m_changed[i].signal_number;
    ::sigaction(number, &m_changed[i].previous, nullptr);
    auto& signal_mode = g_modes[static_cast<std::size_t>(number)];
    ends_forwarding |= signal_mode.load() == static_cast<int>(CaughtSignals::forwarded);
    signal_mode.store(m_modes[i]);
  }
  if (--g_depth == 0) {
    // The command is over: nothing caught for it is kept.
    while (read_record()) {
    }
    g_first_termination.store(0);
  } else if (ends_forwarding) {
    // Whatever is still queued was meant for a child that is gone.
    while (take_forwarded_signal()) {
    }
  }
}

int termination_signal()
{
  return g_first_termination.load();
}

int signal_descriptor()
{
  return g_read_end.load();
}

std::optional<CaughtSignal> take_forwarded_signal()
{
  if (g_read_end.load() < 0) {
    return std::nullopt;
  }
  bool took_wake_up = false;
  std::optional<CaughtSignal> taken;
  while (std::optional<Record> record = read_record()) {
    if (record->forwarded != 0) {
      taken = CaughtSignal{record->number, record->code, record->sender};
      break;
    }
    took_wake_up = true;
  }
  if (took_wake_up) {
    rearm_if_terminating();
  }
  return taken;
}

TerminationSignalsBlocked::TerminationSignalsBlocked()
{
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int number : termination_signals) {
    sigaddset(&blocked, number);
  }
  m_changed = ::pthread_sigmask(SIG_BLOCK, &blocked, &m_previous) == 0;
}

TerminationSignalsBlocked::~TerminationSignalsBlocked()
{
  if (m_changed) {
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
}

} // namespace util
