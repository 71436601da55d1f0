#pragma once

// A line of progress on standard error while the user waits, rewritten in
// place and erased before anything else is written. Only on a terminal: when
// standard error is a file or a pipe nothing at all is written.

#include <mutex>
#include <string_view>

namespace util {

class StatusLine
{
public:
  StatusLine();
  // Nothing is ever written unless `wanted` (and on a terminal).
  explicit StatusLine(bool wanted);
  // Erases the line if it is showing.
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool on_terminal() const { return m_terminal; }
  // Replaces the line's text (one line, no line feed).
  void show(std::string_view text);
  void erase();

private:
  bool m_terminal = false;
  bool m_showing = false;
  std::mutex m_mutex;
};

} // namespace util
