#pragma once

// Pipes and the few system calls the runner makes on descriptors.

#include "util/fd.h"
#include "util/result.h"

#include <cstddef>
#include <string_view>

namespace runner {

// The owner of one descriptor, and reads from one (util/fd.h).
using util::Fd;
using util::read_some;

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

} // namespace runner
