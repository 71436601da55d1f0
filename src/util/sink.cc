#include "util/sink.h"

#include "util/output.h"

namespace util {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

} // namespace

void FdSink::write(std::string_view data)
{
  if (!m_error.empty()) {
    return;
  }
  if (m_buffer.size() + data.size() <= kBufferSize) {
    m_buffer.append(data);
    return;
  }
  flush();
  if (!m_error.empty()) {
    return;
  }
  if (data.size() >= kBufferSize) {
    if (Status written = write_all(m_fd, data); !written) {
      m_error = written.error();
      m_os_error = written.os_error();
    }
    return;
  }
  m_buffer.append(data);
}

void FdSink::flush()
{
  if (m_buffer.empty() || !m_error.empty()) {
    return;
  }
  if (Status written = write_all(m_fd, m_buffer); !written) {
    m_error = written.error();
    m_os_error = written.os_error();
  }
  m_buffer.clear();
}

Status FdSink::finish()
{
  flush();
  if (!m_error.empty()) {
    return fail(m_error, m_os_error);
  }
  return Done{};
}

} // namespace util
