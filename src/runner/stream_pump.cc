#include "runner/stream_pump.h"

#include "runner/tail_buffer.h"
#include "util/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {

namespace {

bool is_pipe(int fd)
{
  struct stat status;
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Waits until `fd` can take more bytes (a descriptor left non-blocking by
// whoever shares it).
void wait_writable(int fd)
{
  pollfd entry{fd, POLLOUT, 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

class Pump
{
public:
  Pump(int source, const PumpTargets& targets)
      : m_source(source), m_targets(targets), m_live(targets.live), m_tail(targets.tail_limit)
  {
    m_tee = m_live >= 0 && is_pipe(m_source) && is_pipe(m_live);
    // A small tail would make small reads: bytes go through a buffer of
    // their own, then into the tail.
    if (m_tail.limit() < read_chunk_size) {
      m_scratch = std::make_unique<char[]>(read_chunk_size);
    }
  }

  util::Result<StreamTail> run()
  {
    while (true) {
      util::Result<Wake> wake = wait();
      if (!wake) {
        return util::fail(wake.error(), wake.os_error());
      }
      if (*wake == Wake::stop) {
        if (util::Status drained = pass_on_what_is_held(); !drained) {
          return util::fail(drained.error(), drained.os_error());
        }
        break;
      }
      util::Result<std::size_t> moved = move_some(read_chunk_size);
      if (!moved) {
        return util::fail(moved.error(), moved.os_error());
      }
      if (*moved == 0) {
        break;
      }
    }
    return StreamTail{m_tail.contents(), m_tail.truncated()};
  }

private:
  enum class Wake { readable, stop };

  // Without a stop descriptor, the read itself waits.
  util::Result<Wake> wait()
  {
    if (m_targets.stop < 0) {
      return Wake::readable;
    }
    std::array<pollfd, 2> entries{{{m_source, POLLIN, 0}, {m_targets.stop, POLLIN, 0}}};
    while (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno != EINTR) {
        return util::fail(util::error_text(errno), errno);
      }
    }
    return entries[1].revents != 0 ? Wake::stop : Wake::readable;
  }

  // What the pipe holds now, and no more: a writer left behind may go on.
  util::Status pass_on_what_is_held()
  {
    int held = 0;
    if (::ioctl(m_source, FIONREAD, &held) != 0) {
      return util::Done{};
    }
    std::size_t left = static_cast<std::size_t>(held);
    while (left > 0) {
      util::Result<std::size_t> moved = move_some(left);
      if (!moved) {
        return util::fail(moved.error(), moved.os_error());
      }
      if (*moved == 0) {
        break;
      }
      left -= *moved;
    }
    return util::Done{};
  }

  // Moves at most `most` bytes; 0 at the end of the stream.
  util::Result<std::size_t> move_some(std::size_t most)
  {
    if (m_tee && m_live >= 0) {
      return tee_some(most);
    }
    std::span<char> room = buffer(most);
    util::Result<std::size_t> got = read_into(room);
    if (!got || *got == 0) {
      return got;
    }
    std::string_view bytes(room.data(), *got);
    if (util::Status live = write_live(bytes); !live) {
      return util::fail(live.error(), live.os_error());
    }
    return keep(bytes);
  }

  // The bytes go to the live pipe without passing through this program,
  // then are read from the source for the capture and the tail.
  util::Result<std::size_t> tee_some(std::size_t most)
  {
    ssize_t teed;
    while (true) {
      teed = ::tee(m_source, m_live, most, 0);
      if (teed >= 0) {
        break;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        wait_writable(m_live);
        continue;
      }
      if (errno == EINVAL) {
        // Not a pipe after all: copy as for any other descriptor.
        m_tee = false;
        return move_some(most);
      }
      const int error = errno;
      if (m_targets.live_failure_ends) {
        return util::fail(util::error_text(error), error);
      }
      m_live = -1;
      return move_some(most);
    }
    if (teed == 0) {
      // tee says 0 at the end of the stream.
      return read_into(buffer(most));
    }
    std::size_t left = static_cast<std::size_t>(teed);
    while (left > 0) {
      std::span<char> room = buffer(left);
      util::Result<std::size_t> got = read_into(room);
      if (!got) {
        return got;
      }
      if (*got == 0) {
        break;
      }
      if (util::Result<std::size_t> kept = keep({room.data(), *got}); !kept) {
        return kept;
      }
      left -= *got;
    }
    return static_cast<std::size_t>(teed);
  }

  // Where the next read goes: straight into the tail when it is large.
  std::span<char> buffer(std::size_t most)
  {
    if (m_scratch) {
      return {m_scratch.get(), std::min(most, read_chunk_size)};
    }
    std::span<char> room = m_tail.space();
    return room.first(std::min({most, room.size(), read_chunk_size}));
  }

  util::Result<std::size_t> read_into(std::span<char> room)
  {
    while (true) {
      const ssize_t got = ::read(m_source, room.data(), room.size());
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        return util::fail(util::error_text(errno), errno);
      }
    }
  }

  util::Status write_live(std::string_view bytes)
  {
    if (m_live < 0) {
      return util::Done{};
    }
    util::Status written = util::write_all(m_live, bytes);
    if (!written) {
      if (m_targets.live_failure_ends) {
        return written;
      }
      m_live = -1;
    }
    return util::Done{};
  }

  // The capture's copy and the tail's, of bytes already read.
  util::Result<std::size_t> keep(std::string_view bytes)
  {
    if (m_targets.capture != nullptr) {
      if (util::Status captured = m_targets.capture->write(bytes); !captured) {
        return util::fail(captured.error(), captured.os_error());
      }
    }
    if (m_scratch) {
      m_tail.append(bytes);
    } else {
      m_tail.commit(bytes.size());
    }
    return bytes.size();
  }

  int m_source;
  const PumpTargets& m_targets;
  int m_live;
  bool m_tee = false;
  TailBuffer m_tail;
  std::unique_ptr<char[]> m_scratch;
};

} // namespace

util::Result<StreamTail> pump_stream(int source, const PumpTargets& targets)
{
  return Pump(source, targets).run();
}

util::Result<StreamTail> pump_stream(int source, Sink& sink, std::size_t tail_limit)
{
  PumpTargets targets;
  targets.capture = &sink;
  targets.tail_limit = tail_limit;
  return pump_stream(source, targets);
}

} // namespace runner
