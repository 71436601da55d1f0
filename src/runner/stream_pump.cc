#include "runner/stream_pump.h"

#include "runner/fd.h"
#include "runner/tail_buffer.h"

#include <array>

namespace runner {

util::Result<StreamTail> pump_stream(int source, Sink& sink, std::size_t tail_limit)
{
  TailBuffer tail(tail_limit);
  std::array<char, read_chunk_size> chunk;
  while (true) {
    util::Result<std::size_t> got = read_some(source, chunk.data(), chunk.size());
    if (!got) {
      return util::fail(got.error(), got.os_error());
    }
    if (*got == 0) {
      break;
    }
    std::string_view bytes(chunk.data(), *got);
    if (util::Status written = sink.write(bytes); !written) {
      return util::fail(written.error(), written.os_error());
    }
    if (util::Status flushed = sink.flush(); !flushed) {
      return util::fail(flushed.error(), flushed.os_error());
    }
    tail.append(bytes);
  }
  return StreamTail{tail.contents(), tail.truncated()};
}

} // namespace runner
