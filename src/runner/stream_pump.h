#pragma once

// Copies a child's pipe to where its bytes go (a descriptor written as they
// arrive, a capture) while keeping the stream's last bytes.

#include "runner/sink.h"
#include "util/result.h"

#include <cstddef>
#include <string>

namespace runner {

// Each read from a child's pipe takes at most this many bytes (less when
// the tail's ring ends sooner).
inline constexpr std::size_t read_chunk_size = 256 * 1024;

struct StreamTail
{
  // The last bytes of the stream, at most the pump's tail limit.
  std::string tail;
  // The stream was longer than the tail limit; its beginning is missing.
  bool truncated = false;
};

struct PumpTargets
{
  // Written as the bytes arrive (this program's own standard output or
  // error); -1 for none. Not owned. When both it and the source are pipes
  // the bytes reach it without a copy through this program (tee(2)).
  int live = -1;
  // A live descriptor that fails ends the pump with its error; otherwise
  // the pump stops writing to it and goes on with the rest.
  bool live_failure_ends = true;
  // Also given every byte; may be null.
  Sink* capture = nullptr;
  std::size_t tail_limit = 0;
  // Once readable, the pump passes on what the pipe holds at that moment
  // and ends, even if writers remain (a background process the command
  // left behind); -1 for never. Not owned.
  int stop = -1;
};

// Reads `source` until end of stream (or until told to stop), passing every
// byte to the targets and keeping the last `tail_limit` bytes. Ends with the
// first read error or write error of the capture (or of the live
// descriptor, when that ends it).
util::Result<StreamTail> pump_stream(int source, const PumpTargets& targets);

// The same with `sink` as the only target.
util::Result<StreamTail> pump_stream(int source, Sink& sink, std::size_t tail_limit);

} // namespace runner
