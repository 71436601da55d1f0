#include "runner/fd.h"

#include "util/output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace runner {

util::Result<Fd> above_standard_descriptors(Fd fd)
{
  if (fd.get() > STDERR_FILENO) {
    return fd;
  }
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) {
    return util::fail(util::error_text(errno));
  }
  return Fd(moved);
}

util::Result<Pipe> make_pipe()
{
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return util::fail(util::error_text(errno));
  }
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  util::Result<Fd> read = above_standard_descriptors(std::move(read_end));
  if (!read) {
    return util::fail(read.error());
  }
  util::Result<Fd> write = above_standard_descriptors(std::move(write_end));
  if (!write) {
    return util::fail(write.error());
  }
  return Pipe{std::move(*read), std::move(*write)};
}

util::Result<OutputPipes> make_output_pipes()
{
  util::Result<Pipe> stdout_pipe = make_pipe();
  if (!stdout_pipe) {
    return util::fail(stdout_pipe.error());
  }
  util::Result<Pipe> stderr_pipe = make_pipe();
  if (!stderr_pipe) {
    return util::fail(stderr_pipe.error());
  }
  return OutputPipes{std::move(*stdout_pipe), std::move(*stderr_pipe)};
}

} // namespace runner
