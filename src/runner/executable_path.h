#pragma once

#include <optional>
#include <string>

namespace runner {

// The file that starting `name` runs: the name itself when it holds a "/",
// otherwise the first executable file of that name on PATH, as the shell
// finds it (an empty PATH entry is the current directory).
std::optional<std::string> locate_executable(const std::string& name);

} // namespace runner
