#include "runner/tail_buffer.h"

#include <algorithm>
#include <cstring>

namespace runner {

TailBuffer::TailBuffer(std::size_t limit) : m_limit(limit) {}

std::span<char> TailBuffer::space()
{
  if (m_limit == 0) {
    return {};
  }
  if (!m_ring) {
    // Not value-initialised: untouched pages stay unallocated.
    m_ring.reset(new char[m_limit]);
  }
  return {m_ring.get() + m_head, m_limit - m_head};
}

void TailBuffer::commit(std::size_t count)
{
  if (m_size + count > m_limit) {
    m_truncated = true;
  }
  m_size = std::min(m_limit, m_size + count);
  m_head = (m_head + count) % m_limit;
}

void TailBuffer::append(std::string_view bytes)
{
  if (m_limit == 0 || bytes.empty()) {
    return;
  }
  if (bytes.size() >= m_limit) {
    // Only the last `limit` bytes can stay: they fill the ring from its start.
    if (bytes.size() > m_limit || m_size > 0) {
      m_truncated = true;
    }
    bytes.remove_prefix(bytes.size() - m_limit);
    (void)space();
    std::memcpy(m_ring.get(), bytes.data(), m_limit);
    m_size = m_limit;
    m_head = 0;
    return;
  }
  while (!bytes.empty()) {
    std::span<char> room = space();
    const std::size_t piece = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), piece);
    commit(piece);
    bytes.remove_prefix(piece);
  }
}

std::string TailBuffer::contents() const
{
  std::string ordered;
  if (m_size == 0) {
    return ordered;
  }
  if (m_size < m_limit) {
    ordered.assign(m_ring.get(), m_size);
    return ordered;
  }
  ordered.reserve(m_size);
  ordered.append(m_ring.get() + m_head, m_limit - m_head);
  ordered.append(m_ring.get(), m_head);
  return ordered;
}

std::string without_cut_line(std::string tail)
{
  // A line that ends with a separator ("Signature:") may have its value on
  // a later line, after blank ones: the lines go up to and including the
  // first one that is neither blank nor ends with a separator. The cut line
  // counts as blank when nothing of it is left to tell.
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = tail.find('\n', begin);
    if (end == std::string::npos) {
      // All one line, or the rest: nothing is kept.
      tail.clear();
      return tail;
    }
    const std::size_t last = end == begin ? std::string::npos : tail.find_last_not_of(" \t\r\f\v", end - 1);
    const bool blank = last == std::string::npos || last < begin;
    begin = end + 1;
    if (!blank && tail[last] != ':' && tail[last] != '=') {
      break;
    }
  }
  // A value wrapped by a terminal goes on at the start of the next lines,
  // each nothing but base64: without the cut line, they would be a secret
  // without its name.
  const auto is_base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  while (begin < tail.size() && is_base64(tail[begin])) {
    std::size_t pos = begin;
    while (pos < tail.size() && is_base64(tail[pos])) {
      ++pos;
    }
    if (pos < tail.size() && tail[pos] == '\r') {
      ++pos;
    }
    if (pos >= tail.size() || tail[pos] != '\n') {
      break;
    }
    begin = pos + 1;
  }
  tail.erase(0, begin);
  return tail;
}

} // namespace runner
