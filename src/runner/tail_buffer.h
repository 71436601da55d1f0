#pragma once

// The last bytes of a stream, kept in a ring of at most its limit. The ring
// is allocated on first use and its pages are touched only as bytes arrive,
// so a short stream costs little whatever the limit.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace runner {

class TailBuffer
{
public:
  // A limit of 0 keeps nothing and never reports truncation.
  explicit TailBuffer(std::size_t limit);

  std::size_t limit() const { return m_limit; }

  void append(std::string_view bytes);
  // Room to read into in place: the contiguous bytes from the write position
  // to the end of the ring (empty for a limit of 0). `commit` then takes the
  // first `count` of them as the stream's newest bytes.
  std::span<char> space();
  void commit(std::size_t count);

  // The kept bytes in stream order.
  std::string contents() const;
  // True once a byte had to be dropped to stay within the limit.
  bool truncated() const { return m_truncated; }

private:
  std::size_t m_limit;
  std::unique_ptr<char[]> m_ring;
  // Bytes held, at most the limit.
  std::size_t m_size = 0;
  // Where the next byte goes; the oldest byte once the ring is full.
  std::size_t m_head = 0;
  bool m_truncated = false;
};

// The kept bytes of a tail that lost its beginning, without the line that
// was cut: a credential whose name fell before the cut would otherwise be
// left as a bare value that no masking recognises; a cut line that ends
// with ":" or "=" takes the next line, its value, with it. A tail without a
// line feed is all one cut line: nothing of it is kept.
std::string without_cut_line(std::string tail);

} // namespace runner
