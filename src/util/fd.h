#pragma once

// An owned file descriptor, and reading from one: for the runner's pipes and
// for plain files alike.

#include "util/result.h"

#include <cstddef>

namespace util {

// A move-only owner of one file descriptor; closes it when dropped.
class Fd
{
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Gives up ownership without closing.
  int release();
  // Closes the descriptor now (if any) and takes `fd` instead.
  void reset(int fd = -1);

private:
  int m_fd = -1;
};

// Reads at most `size` bytes; 0 means end of file. Retries interrupted reads.
util::Result<std::size_t> read_some(int fd, char* buffer, std::size_t size);

} // namespace util
