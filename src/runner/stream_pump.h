#pragma once

// Copies a child's pipe into a sink while keeping the stream's last bytes.

#include "runner/sink.h"
#include "util/result.h"

#include <cstddef>
#include <string>

namespace runner {

// Each read from a child's pipe takes at most this many bytes.
inline constexpr std::size_t read_chunk_size = 16 * 1024;

struct StreamTail
{
  // The last bytes of the stream, at most the pump's tail limit.
  std::string tail;
  // The stream was longer than the tail limit; its beginning is missing.
  bool truncated = false;
};

// Reads `source` until end of stream, writing and flushing every chunk to
// `sink` and keeping the last `tail_limit` bytes (none when 0). Ends with the
// first read, write or flush error.
util::Result<StreamTail> pump_stream(int source, Sink& sink, std::size_t tail_limit);

} // namespace runner
