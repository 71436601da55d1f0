#pragma once

// Whether a report on `fd` is coloured: `--color always`, or `auto` and a
// terminal; never when NO_COLOR is set to anything but the empty string.

#include "cli/cli.h"

namespace commands {

bool wants_colour(cli::Color color, int fd);

} // namespace commands
