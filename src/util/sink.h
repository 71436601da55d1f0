#pragma once

// Where reports go: a buffered descriptor that keeps the first write error,
// or a string for tests. Reports are streamed, so a multi-megabyte message
// is never copied into a second buffer.

#include "util/result.h"

#include <string>
#include <string_view>

namespace util {

class OutputSink
{
public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view data) = 0;
};

class StringSink : public OutputSink
{
public:
  void write(std::string_view data) override { m_text.append(data); }
  const std::string& text() const { return m_text; }

private:
  std::string m_text;
};

// Writing stops at the first error; finish() flushes and reports it.
class FdSink : public OutputSink
{
public:
  explicit FdSink(int fd) : m_fd(fd) {}
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void write(std::string_view data) override;
  [[nodiscard]] Status finish();

private:
  void flush();

  int m_fd;
  std::string m_buffer;
  std::string m_error;
  int m_os_error = 0;
};

} // namespace util
