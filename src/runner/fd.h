#pragma once

// Owned file descriptors and the few system calls the runner makes on them.

#include "util/result.h"

#include <cstddef>
#include <string_view>

namespace runner {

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

struct Pipe
{
  Fd read;
  Fd write;
};

// A new pipe whose ends are close-on-exec and above the three standard
// descriptors, so that a child receives only the ends it is given.
util::Result<Pipe> make_pipe();

// A child's standard output and standard error.
struct OutputPipes
{
  Pipe standard_output;
  Pipe standard_error;
};

util::Result<OutputPipes> make_output_pipes();

// Moves `fd` above the standard descriptors when it is one of them (which
// happens when the program was started with one of them closed).
util::Result<Fd> above_standard_descriptors(Fd fd);

// Reads at most `size` bytes; 0 means end of file. Retries interrupted reads.
util::Result<std::size_t> read_some(int fd, char* buffer, std::size_t size);

} // namespace runner
