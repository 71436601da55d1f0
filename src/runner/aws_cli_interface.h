#pragma once

// What the invoker passes to the AWS CLI on every follow-up call: the global
// options in front and the environment. The command words of each call are
// those of aws/cli_words.h.

#include <array>
#include <string_view>

namespace runner::aws_cli {

// Global options placed in front of the command words.
inline constexpr std::string_view profile_option = "--profile";
inline constexpr std::string_view region_option = "--region";

struct EnvironmentSetting
{
  std::string_view name;
  std::string_view value;
};

// Set for every follow-up call, replacing any inherited value: no pager, no
// prompting, errors as JSON, AWS itself rather than a configured endpoint,
// and no client-side monitoring (a user's monitor sees the command's calls,
// not ours).
inline constexpr std::array<EnvironmentSetting, 5> diagnostic_environment = {{
  {"AWS_PAGER", ""},
  {"AWS_CLI_AUTO_PROMPT", "off"},
  {"AWS_CLI_ERROR_FORMAT", "json"},
  {"AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true"},
  {"AWS_CSM_ENABLED", "false"},
}};

} // namespace runner::aws_cli
