#include "cli/cli.h"

#include <gtest/gtest.h>

using cli::parse_command_line;
using cli::ParseOutcome;

namespace {

ParseOutcome parse(std::vector<std::string> args)
{
  return parse_command_line(args);
}

} // namespace

TEST(CommandLine, RejectsMalformedCommandLinesWithStatusTwo)
{
  const std::vector<std::vector<std::string>> cases = {
    {"bogus"},
    {"run"},
    {"run", "--"},
    {"run", "aws", "s3", "ls"},
    {"run", "aws", "--", "s3"},
    {"run", "--diagnostic-timeout", "--", "aws"},
    {"explain", "--diagnostic-timeout", "-1"},
    {"explain", "--diagnostic-timeout=-1"},
    {"explain", "--diagnostic-timeout", "5s"},
    {"explain", "--diagnostic-timeout", "1.5"},
    {"explain", "--diagnostic-timeout", ""},
    {"explain", "--diagnostic-timeout", "+"},
    {"explain", "--diagnostic-timeout", "18446744073709551616"},
    {"explain", "a", "b"},
    {"doctor", "--profile", "a", "--profile", "b"},
    {"doctor", "--verbose"},
    {"doctor", "--principal", "arn:aws:iam::1:user/x"},
    {"can"},
    {"can", "s3:GetObject", "--redact"},
    {"can", "s3:GetObject", "--verbose"},
    {"permissions"},
    {"permissions", "s3", "--profile"},
    {"explain", "-V"},
    {"permissions", "s3", "--jobs", "0"},
    {"permissions", "s3", "--jobs", "17"},
    {"permissions", "s3", "--jobs", "-1"},
    {"permissions", "s3", "--jobs", "2", "--jobs", "3"},
    {"can", "s3:GetObject", "--jobs=x"},
    {"can", "s3:GetObject", "--jobs", ""},
    {"run", "--jobs", "2", "--", "aws"},
    {"doctor", "--jobs", "2"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ParseOutcome outcome = parse(args);
    EXPECT_FALSE(outcome.cli);
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_NE(outcome.err.find("Usage: deniscope"), std::string::npos);
    EXPECT_NE(outcome.err.find("--help"), std::string::npos);
  }
}

TEST(CommandLine, HelpAndVersion)
{
  const ParseOutcome none = parse({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_NE(none.err.find("Explain AWS authorization failures and safely simulate IAM permissions"), std::string::npos);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
         {"--help"}, {"-h"}, {"help"}, {"help", "can"}, {"can", "--help"}, {"run", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ParseOutcome outcome = parse(args);
    EXPECT_FALSE(outcome.cli);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_NE(outcome.out.find("Usage: deniscope"), std::string::npos);
    EXPECT_TRUE(outcome.err.empty());
  }
  EXPECT_NE(parse({"help", "can"}).out.find("IAM action to evaluate, for example s3:GetObject"), std::string::npos);
  EXPECT_NE(parse({"run", "--help"}).out.find("[default: 5]"), std::string::npos);
  EXPECT_NE(parse({"doctor", "--help"}).out.find("[default: aws]"), std::string::npos);
  for (const char* command : {"run", "explain", "doctor", "can", "permissions"}) {
    EXPECT_NE(parse({command, "--help"}).out.find(", in seconds"), std::string::npos) << command;
  }
  EXPECT_EQ(parse({"-V"}).out, "deniscope 0.5.0\n");
  EXPECT_EQ(parse({"--version"}).out, "deniscope 0.5.0\n");
}

TEST(CommandLine, RunTakesEverythingAfterTheSeparator)
{
  const ParseOutcome outcome = parse({"run", "--json", "--", "aws", "s3", "ls", "--json", "--", "-x"});
  ASSERT_TRUE(outcome.cli);
  const auto& run = std::get<cli::Run>(outcome.cli->command);
  EXPECT_TRUE(run.json);
  EXPECT_FALSE(run.verbose);
  EXPECT_EQ(run.diagnostic_timeout, 5u);
  EXPECT_EQ(run.command, (std::vector<std::string>{"aws", "s3", "ls", "--json", "--", "-x"}));

  const ParseOutcome plain = parse({"run", "--", "aws", "s3", "ls", "--json"});
  ASSERT_TRUE(plain.cli);
  EXPECT_FALSE(std::get<cli::Run>(plain.cli->command).json);
}

TEST(CommandLine, FillsEachCommandsOptions)
{
  const auto explain = std::get<cli::Explain>(parse({"explain"}).cli->command);
  EXPECT_EQ(explain.input, "-");
  EXPECT_EQ(explain.diagnostic_timeout, 2u);
  const auto file = std::get<cli::Explain>(
    parse({"explain", "saved.txt", "--validate-policy", "--diagnostic-timeout", "+7", "--json", "--json"}).cli->command);
  EXPECT_EQ(file.input, "saved.txt");
  EXPECT_TRUE(file.validate_policy);
  EXPECT_TRUE(file.json);
  EXPECT_EQ(file.diagnostic_timeout, 7u);
  EXPECT_EQ(std::get<cli::Explain>(parse({"explain", "--diagnostic-timeout=0"}).cli->command).diagnostic_timeout, 0u);

  const auto can = std::get<cli::Can>(
    parse({"can", "s3:GetObject", "--resource", "a", "--resource=b", "--principal", "arn:x", "--profile=dev"}).cli->command);
  EXPECT_EQ(can.actions, std::vector<std::string>{"s3:GetObject"});
  EXPECT_EQ(can.resources, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(can.simulation.principal, "arn:x");
  EXPECT_EQ(can.simulation.aws_cli.profile, "dev");
  EXPECT_EQ(can.simulation.aws_cli.region, std::nullopt);
  EXPECT_EQ(can.simulation.aws_cli.executable, "aws");
  EXPECT_EQ(can.simulation.diagnostic_timeout, 10u);
  EXPECT_TRUE(std::get<cli::Can>(parse({"can", "s3:GetObject"}).cli->command).resources.empty());

  const auto permissions = std::get<cli::Permissions>(
    parse({"permissions", "S3", "--action", "GetObject", "--action", "PutObject", "--json"}).cli->command);
  EXPECT_EQ(permissions.service, "S3");
  EXPECT_EQ(permissions.actions, (std::vector<std::string>{"GetObject", "PutObject"}));
  EXPECT_TRUE(permissions.output.json);

  const auto doctor = std::get<cli::Doctor>(
    parse({"doctor", "--aws-cli", "C:\\Program Files\\Amazon\\AWSCLIV2\\aws.exe", "--redact"}).cli->command);
  EXPECT_EQ(doctor.options.aws_cli, "C:\\Program Files\\Amazon\\AWSCLIV2\\aws.exe");
  EXPECT_TRUE(doctor.options.redact);
  EXPECT_EQ(doctor.options.diagnostic_timeout, 10u);
}

TEST(CommandLine, JobsOfTheSimulationCommands)
{
  EXPECT_EQ(std::get<cli::Permissions>(parse({"permissions", "s3"}).cli->command).simulation.jobs, 4u);
  EXPECT_EQ(std::get<cli::Permissions>(parse({"permissions", "s3", "--jobs", "16"}).cli->command).simulation.jobs, 16u);
  EXPECT_EQ(std::get<cli::Can>(parse({"can", "s3:GetObject", "--jobs=1"}).cli->command).simulation.jobs, 1u);
  EXPECT_EQ(std::get<cli::Can>(parse({"can", "s3:GetObject", "--jobs", "+2"}).cli->command).simulation.jobs, 2u);
  for (const char* command : {"can", "permissions"}) {
    const std::string help = parse({"help", command}).out;
    EXPECT_NE(help.find("--jobs N [default: 4]"), std::string::npos) << help;
    EXPECT_NE(help.find("1 makes them one after another"), std::string::npos) << help;
  }
}
