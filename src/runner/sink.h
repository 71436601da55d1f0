#pragma once

// Where a stream pump puts the bytes it drains from a child's pipe.

#include "util/result.h"

#include <string_view>

namespace runner {

class Sink
{
public:
  virtual ~Sink() = default;
  // Accepts all of `bytes` or fails with one sentence.
  virtual util::Status write(std::string_view bytes) = 0;
};

// Writes straight to a descriptor it does not own (the program's own
// standard output), so every chunk is visible as soon as it is written.
class DescriptorSink : public Sink
{
public:
  explicit DescriptorSink(int fd) : m_fd(fd) {}
  util::Status write(std::string_view bytes) override;

private:
  int m_fd;
};

// Drops everything; the pump's tail is all that is kept.
class DiscardSink : public Sink
{
public:
  util::Status write(std::string_view) override { return util::Done{}; }
};

} // namespace runner
