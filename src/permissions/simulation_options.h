#pragma once

// What a simulation takes besides its actions and resources: which AWS CLI
// asks, for whom, how patiently, how many calls at once, and whether the
// user is shown how far it is. The command line fills it in as it is.

#include "runner/aws_cli_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace permissions {

// Simulation calls made at once unless --jobs says otherwise, and the most
// it may say.
inline constexpr unsigned default_jobs = 4;
inline constexpr unsigned max_jobs = 16;
// Seconds each AWS or reference call may take unless --diagnostic-timeout
// says otherwise.
inline constexpr std::uint64_t default_simulation_timeout = 10;

// The AWS CLI found on PATH as "aws", without a profile or region of its own.
inline runner::AwsCliContext default_aws_cli()
{
  runner::AwsCliContext context;
  context.executable = "aws";
  return context;
}

struct SimulationOptions
{
  // The AWS CLI program that asks, with the user's profile and region.
  runner::AwsCliContext aws_cli = default_aws_cli();
  // The principal's ARN; without it, the caller that STS names.
  std::optional<std::string> principal;
  std::uint64_t diagnostic_timeout = default_simulation_timeout;
  // Simulation calls made at once; 1 makes them one after another.
  unsigned jobs = default_jobs;
  // A line on standard error, when it is a terminal, says what is being
  // waited for: the identity lookup, then how many calls have ended.
  bool progress = true;
  // A compact JSON policy document simulated as one more identity policy of
  // the principal (aws::read_added_policy); none for its own policies only.
  std::optional<std::string> added_policy = std::nullopt;

  bool operator==(const SimulationOptions&) const = default;
};

} // namespace permissions
