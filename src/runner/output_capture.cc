#include "runner/output_capture.h"

#include "util/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace runner {

namespace {

std::string temporary_directory()
{
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') {
    return tmpdir;
  }
  return "/tmp";
}

class CaptureWriter : public Sink
{
public:
  CaptureWriter(Fd file, std::uint64_t limit, std::shared_ptr<std::atomic<bool>> overflowed)
    : m_file(std::move(file)), m_remaining(limit), m_overflowed(std::move(overflowed))
  {
  }

  util::Status write(std::string_view bytes) override
  {
    std::uint64_t kept = std::min<std::uint64_t>(bytes.size(), m_remaining);
    if (kept > 0) {
      if (util::Status written = util::write_all(m_file.get(), bytes.substr(0, kept)); !written) {
        return written;
      }
    }
    if (bytes.size() > m_remaining) {
      m_overflowed->store(true, std::memory_order_relaxed);
    }
    m_remaining -= kept;
    // All bytes count as written, so the pump keeps draining the pipe.
    return util::Done{};
  }

private:
  Fd m_file;
  std::uint64_t m_remaining;
  std::shared_ptr<std::atomic<bool>> m_overflowed;
};

} // namespace

OutputCapture::OutputCapture(Fd write, Fd read, std::uint64_t limit)
  : m_write(std::move(write)),
    m_read(std::move(read)),
    m_limit(limit),
    m_overflowed(std::make_shared<std::atomic<bool>>(false))
{
}

util::Result<OutputCapture> OutputCapture::create(std::uint64_t limit)
{
  std::string directory = temporary_directory();
  std::string path = directory + "/deniscope-capture-XXXXXX";
  Fd write(::mkostemp(path.data(), O_CLOEXEC));
  if (!write.valid()) {
    return util::fail("could not create a capture file in " + directory + ": " + util::error_text(errno));
  }
  // A second handle with its own offset, for replay.
  Fd read(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int open_error = errno;
  ::unlink(path.c_str());
  if (!read.valid()) {
    return util::fail("could not open the capture file " + path + ": " + util::error_text(open_error));
  }
  util::Result<Fd> moved_write = above_standard_descriptors(std::move(write));
  if (!moved_write) {
    return util::fail(moved_write.error());
  }
  util::Result<Fd> moved_read = above_standard_descriptors(std::move(read));
  if (!moved_read) {
    return util::fail(moved_read.error());
  }
  return OutputCapture(std::move(*moved_write), std::move(*moved_read), limit);
}

std::unique_ptr<Sink> OutputCapture::writer()
{
  return std::make_unique<CaptureWriter>(std::move(m_write), m_limit, m_overflowed);
}

bool OutputCapture::overflowed() const
{
  return m_overflowed->load(std::memory_order_relaxed);
}

util::Status OutputCapture::replay_to(std::FILE* stream) const
{
  flockfile(stream);
  // Bytes already buffered in the stream go first.
  std::fflush(stream);
  int target = fileno(stream);
  std::array<char, replay_chunk_size> chunk;
  util::Status status = util::Done{};
  // Positioned reads from the start leave no offset behind, so a capture can
  // be replayed more than once.
  off_t offset = 0;
  while (true) {
    ssize_t got = ::pread(m_read.get(), chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      status = util::fail(util::error_text(errno));
      break;
    }
    if (got == 0) {
      break;
    }
    offset += got;
    util::Status written = util::write_all(target, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (!written) {
      if (written.os_error() != EBADF) {
        status = written;
      }
      break;
    }
  }
  funlockfile(stream);
  return status;
}

} // namespace runner
