#pragma once

#include <optional>
#include <string>

namespace runner {

// The AWS CLI invocation that every follow-up call imitates: the same program,
// profile and region as the user's command.
struct AwsCliContext
{
  // The AWS CLI program to start, as typed; absent when the wrapped program is
  // not the AWS CLI.
  std::optional<std::string> executable;
  std::optional<std::string> profile;
  std::optional<std::string> region;
  // The wrapped command's service word, such as "s3".
  std::optional<std::string> service;
  // The wrapped command was an unsigned request.
  bool no_sign_request = false;
  // The wrapped command talked to an endpoint of its own choosing.
  bool custom_endpoint = false;

  bool operator==(const AwsCliContext&) const = default;
};

// The error of a follow-up call when there is no `executable`.
inline constexpr const char* not_aws_cli_error = "the wrapped executable is not the AWS CLI";

} // namespace runner
