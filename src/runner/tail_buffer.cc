#include "runner/tail_buffer.h"

#include <algorithm>
#include <cstring>

namespace runner {

namespace {

constexpr std::size_t initial_capacity = 16 * 1024;

} // namespace

TailBuffer::TailBuffer(std::size_t limit) : m_limit(limit)
{
  m_ring.reserve(std::min(limit, initial_capacity));
}

void TailBuffer::grow_for(std::size_t size)
{
  if (size > m_ring.capacity()) {
    // Double like std::string would, but never reserve beyond the limit.
    m_ring.reserve(std::min(m_limit, std::max(size, 2 * m_ring.capacity())));
  }
}

void TailBuffer::append(std::string_view bytes)
{
  if (m_limit == 0 || bytes.empty()) {
    return;
  }
  if (bytes.size() >= m_limit) {
    if (bytes.size() > m_limit || !m_ring.empty()) {
      m_truncated = true;
    }
    bytes.remove_prefix(bytes.size() - m_limit);
    grow_for(m_limit);
    m_ring.assign(bytes);
    m_head = 0;
    return;
  }
  if (m_ring.size() < m_limit) {
    std::size_t taken = std::min(m_limit - m_ring.size(), bytes.size());
    grow_for(m_ring.size() + taken);
    m_ring.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
  if (!bytes.empty()) {
    m_truncated = true;
  }
  while (!bytes.empty()) {
    std::size_t piece = std::min(bytes.size(), m_limit - m_head);
    std::memcpy(m_ring.data() + m_head, bytes.data(), piece);
    m_head = (m_head + piece) % m_limit;
    bytes.remove_prefix(piece);
  }
}

std::string TailBuffer::contents() const
{
  std::string ordered;
  ordered.reserve(m_ring.size());
  ordered.append(m_ring, m_head, std::string::npos);
  ordered.append(m_ring, 0, m_head);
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
  tail.erase(0, begin);
  return tail;
}

} // namespace runner
