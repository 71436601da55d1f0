#pragma once

// The last bytes of a stream, kept in a ring that grows up to its limit.

#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

class TailBuffer
{
public:
  // A limit of 0 keeps nothing and never reports truncation.
  explicit TailBuffer(std::size_t limit);

  void append(std::string_view bytes);
  // The kept bytes in stream order.
  std::string contents() const;
  // True once a byte had to be dropped to stay within the limit.
  bool truncated() const { return m_truncated; }

private:
  void grow_for(std::size_t size);

  std::size_t m_limit;
  std::string m_ring;
  // Index of the oldest byte once the ring is full; 0 before.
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
