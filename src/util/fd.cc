#include "util/fd.h"

#include "util/output.h"

#include <cerrno>
#include <unistd.h>

namespace util {

Fd& Fd::operator=(Fd&& other) noexcept
{
  if (this != &other) {
    reset(other.release());
  }
  return *this;
}

Fd::~Fd()
{
  reset();
}

int Fd::release()
{
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

void Fd::reset(int fd)
{
  if (m_fd >= 0) {
    // Linux releases the descriptor even when close reports EINTR, so
    // retrying could close a descriptor another thread just opened.
    ::close(m_fd);
  }
  m_fd = fd;
}

Result<std::size_t> read_some(int fd, char* buffer, std::size_t size)
{
  while (true) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (const int error = errno; error != EINTR) {
      return fail(error_text(error), error);
    }
  }
}

} // namespace util
