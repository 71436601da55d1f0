#include "util/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace util {

Status write_all(int fd, std::string_view data)
{
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      return fail(error_text(error), error);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Done{};
}

namespace {

MessageFilter g_message_filter = nullptr;

} // namespace

void set_message_filter(MessageFilter filter)
{
  g_message_filter = filter;
}

void print_error(std::string_view message)
{
  std::string line = "deniscope: ";
  line.append(g_message_filter ? g_message_filter(std::string(message)) : std::string(message));
  line.push_back('\n');
  (void)write_all(STDERR_FILENO, line);
}

bool reader_has_gone(int os_error)
{
  return os_error == EPIPE;
}

std::string error_text(int error_number)
{
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text;
}

} // namespace util
