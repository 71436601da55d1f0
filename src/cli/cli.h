#pragma once

// The command line: five commands, their options and defaults, help,
// version and usage errors.

#include "permissions/simulation_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

// `--color`: colour on a terminal only, always, or never. NO_COLOR in the
// environment turns it off whatever this says.
enum class Color { automatic, always, never };

// How `can` and `permissions` write their report.
struct PermissionOutput
{
  bool json = false;
  bool markdown = false;
  Color color = Color::automatic;
};

struct DoctorOptions
{
  bool json = false;
  bool redact = false;
  std::string aws_cli = "aws";
  std::optional<std::string> profile;
  std::optional<std::string> region;
  std::uint64_t diagnostic_timeout = 10;
};

struct Run
{
  bool json = false;
  bool markdown = false;
  // Only the candidate policy document, on standard output.
  bool policy_only = false;
  Color color = Color::automatic;
  bool verbose = false;
  bool redact = false;
  bool no_policy_validation = false;
  // No AWS call at all: the diagnosis says what the text says.
  bool no_follow_up = false;
  // Do not listen for the command's own record of its AWS calls.
  bool no_monitor = false;
  std::uint64_t diagnostic_timeout = 5;
  std::vector<std::string> command;
};

struct Explain
{
  std::string input = "-";
  bool json = false;
  bool markdown = false;
  bool policy_only = false;
  Color color = Color::automatic;
  bool verbose = false;
  bool redact = false;
  bool validate_policy = false;
  // The follow-up calls of a denial, through the AWS CLI with the caller's
  // own credentials.
  bool follow_up = false;
  std::optional<std::string> profile;
  std::optional<std::string> region;
  // Unless --diagnostic-timeout says otherwise; explain_follow_up_timeout
  // with --follow-up.
  std::uint64_t diagnostic_timeout = 2;
};

// explain's --diagnostic-timeout with --follow-up, unless given.
inline constexpr std::uint64_t explain_follow_up_timeout = 5;

struct Doctor
{
  DoctorOptions options;
};

struct Can
{
  std::vector<std::string> actions;
  std::vector<std::string> resources;
  PermissionOutput output;
  permissions::SimulationOptions simulation;
  // A policy document file simulated as if added to the principal's
  // identity policies.
  std::optional<std::string> with_policy = std::nullopt;
};

struct Permissions
{
  std::string service;
  std::vector<std::string> actions;
  std::vector<std::string> resources;
  PermissionOutput output;
  permissions::SimulationOptions simulation;
  // Every action on every resource, even where its resource types cannot
  // match the resource.
  bool all_actions = false;
};

using CliCommand = std::variant<Run, Explain, Doctor, Can, Permissions>;

struct Cli
{
  CliCommand command;
};

// Either a command to run, or the end of the program: help, version or a
// usage error, with what to print on each stream and the exit status.
struct ParseOutcome
{
  std::optional<Cli> cli;
  int exit_status = 0;
  std::string out;
  std::string err;
};

// `args` excludes the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

} // namespace cli
