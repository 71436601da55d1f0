#pragma once

// A bounded capture of one output stream in an anonymous temporary file: the
// first `limit` bytes are kept for replay, the rest is dropped and remembered
// as an overflow. The file is unlinked as soon as it exists, so nothing is
// left in the temporary directory, even if the program is killed.

#include "runner/fd.h"
#include "runner/sink.h"
#include "util/result.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace runner {

// Standard output kept for replay when it is captured.
inline constexpr std::uint64_t stdout_capture_limit = 64 * 1024 * 1024;
// Standard error kept for replay.
inline constexpr std::uint64_t stderr_capture_limit = 8 * 1024 * 1024;
// Each read when a capture is copied back out.
inline constexpr std::size_t replay_chunk_size = 8 * 1024;

class OutputCapture
{
public:
  // Creates the file in $TMPDIR (or /tmp when unset or empty).
  static util::Result<OutputCapture> create(std::uint64_t limit);

  // The sink the pump writes through; there is exactly one, so this may be
  // called once. It accepts every write, keeping only what fits.
  std::unique_ptr<Sink> writer();

  std::uint64_t limit() const { return m_limit; }
  // True when more than `limit` bytes were written. Read it after the
  // writer's thread has been joined.
  bool overflowed() const;

  // Copies the kept bytes from the start to `stream`, holding the stream's
  // lock so that no other output of this program interleaves. A stream whose
  // descriptor is closed counts as written.
  util::Status replay_to(std::FILE* stream) const;

private:
  OutputCapture(Fd write, Fd read, std::uint64_t limit);

  Fd m_write;
  Fd m_read;
  std::uint64_t m_limit;
  std::shared_ptr<std::atomic<bool>> m_overflowed;
};

} // namespace runner
