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
  std::size_t cut = tail.find('\n');
  if (cut != std::string::npos) {
    // A line that ends with a separator ("Signature:") has its value on the
    // next line: that one goes too, and so it does when nothing of the cut
    // line is left to tell.
    const std::size_t last = cut == 0 ? std::string::npos : tail.find_last_not_of(" \t\r", cut - 1);
    if (last == std::string::npos || last >= cut || tail[last] == ':' || tail[last] == '=') {
      const std::size_t next = tail.find('\n', cut + 1);
      cut = next == std::string::npos ? tail.size() - 1 : next;
    }
  }
  tail.erase(0, cut == std::string::npos ? tail.size() : cut + 1);
  return tail;
}

} // namespace runner
