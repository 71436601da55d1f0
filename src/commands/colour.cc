#include "commands/colour.h"

#include <cstdlib>
#include <unistd.h>

namespace commands {

bool wants_colour(cli::Color color, int fd)
{
  const char* no_color = std::getenv("NO_COLOR");
  if (color == cli::Color::never || (no_color != nullptr && *no_color != '\0')) {
    return false;
  }
  return color == cli::Color::always || ::isatty(fd) == 1;
}

} // namespace commands
