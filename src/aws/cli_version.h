#pragma once

// Which AWS CLI a command line names, in its own words.

#include <cstdint>
#include <optional>
#include <string>

namespace aws {

// The first non-blank line of `<executable> --version` (older versions
// print it on standard error), at most 512 bytes, credentials masked; none
// when the call fails.
std::optional<std::string> aws_cli_version(const std::string& executable, std::uint64_t timeout_seconds);

} // namespace aws
