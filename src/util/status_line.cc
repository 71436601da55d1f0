#include "util/status_line.h"

#include "util/output.h"

#include <string>
#include <unistd.h>

namespace util {

namespace {

// Back to the start of the line and clear it.
constexpr std::string_view clear_line = "\r\x1b[K";

} // namespace

StatusLine::StatusLine() : StatusLine(true) {}

StatusLine::StatusLine(bool wanted) : m_terminal(wanted && ::isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine()
{
  erase();
}

void StatusLine::show(std::string_view text)
{
  if (!m_terminal) {
    return;
  }
  std::lock_guard lock(m_mutex);
  std::string line(clear_line);
  line += text;
  (void)write_all(STDERR_FILENO, line);
  m_showing = true;
}

void StatusLine::erase()
{
  std::lock_guard lock(m_mutex);
  if (m_showing) {
    (void)write_all(STDERR_FILENO, clear_line);
    m_showing = false;
  }
}

} // namespace util
