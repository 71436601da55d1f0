#pragma once

#include <string>

namespace runner {

// The operating system's description of an errno value, such as
// "No such file or directory".
std::string os_error_text(int error_number);

} // namespace runner
