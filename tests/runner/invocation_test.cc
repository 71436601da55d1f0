#include "runner/invocation.h"

#include "runner/test_support.h"

#include <gtest/gtest.h>

using runner::AwsCliContext;

TEST(IsAwsCli, ComparesTheFileNameExactly)
{
  struct Case
  {
    std::string word;
    bool expected;
  };
  const Case cases[] = {
    {"aws", true},
    {"aws.exe", true},
    {"/usr/local/bin/aws", true},
    {"C:\\Program Files\\Amazon\\AWSCLIV2\\aws.exe", true},
    {"./tools\\aws", true},
    {"AWS", false},
    {"aws.cmd", false},
    {"awscli", false},
    {"/usr/bin/aws/", false},
    {"", false},
    {"/opt/aws\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(runner::is_aws_cli(c.word), c.expected);
  }
}

TEST(InspectInvocation, ReadsGlobalOptionsAndTheServiceWord)
{
  struct Case
  {
    std::vector<std::string> words;
    AwsCliContext expected;
  };
  auto context = [](std::string executable) {
    AwsCliContext c;
    c.executable = std::move(executable);
    return c;
  };
  auto with = [](AwsCliContext c, auto change) {
    change(c);
    return c;
  };
  const std::string windows_path = "C:\\Program Files\\Amazon\\AWSCLIV2\\aws.exe";
  const Case cases[] = {
    {{"aws", "sts", "get-caller-identity"}, with(context("aws"), [](auto& c) { c.service = "sts"; })},
    {{windows_path, "s3", "ls"}, with(context(windows_path), [](auto& c) { c.service = "s3"; })},
    {{"AWS", "--profile", "P", "s3", "ls"}, AwsCliContext{}},
    {{"aws.cmd", "s3", "ls"}, AwsCliContext{}},
    {{"aws", "--profile", "P", "--region", "R", "s3", "ls"},
     with(context("aws"), [](auto& c) { c.profile = "P"; c.region = "R"; c.service = "s3"; })},
    {{"aws", "s3", "ls", "--profile", "P", "--region", "R"},
     with(context("aws"), [](auto& c) { c.profile = "P"; c.region = "R"; c.service = "s3"; })},
    {{"aws", "s3", "ls", "--profile="}, with(context("aws"), [](auto& c) { c.profile = ""; c.service = "s3"; })},
    {{"aws", "--region=eu-west-1", "--profile", "a", "ec2", "--profile=b", "--region", "us-east-1"},
     with(context("aws"),
          [](auto& c) { c.profile = "b"; c.region = "us-east-1"; c.service = "ec2"; })},
    {{"aws", "--output", "json", "s3", "ls"}, with(context("aws"), [](auto& c) { c.service = "s3"; })},
    {{"aws", "--output=json", "s3", "ls"}, with(context("aws"), [](auto& c) { c.service = "s3"; })},
    {{"aws", "--query", "x", "--color", "on", "--ca-bundle", "b", "--cli-read-timeout", "1",
      "--cli-connect-timeout", "2", "--cli-error-format", "json", "iam", "list-users"},
     with(context("aws"), [](auto& c) { c.service = "iam"; })},
    // An unrecognised option is skipped alone, so its value becomes the service.
    {{"aws", "--debugger", "V", "s3", "ls"}, with(context("aws"), [](auto& c) { c.service = "V"; })},
    {{"aws", "", "s3"}, with(context("aws"), [](auto& c) { c.service = ""; })},
    {{"aws", "s3", "ls", "--endpoint-url", "http://127.0.0.1:9000"},
     with(context("aws"), [](auto& c) { c.service = "s3"; c.custom_endpoint = true; })},
    {{"aws", "--endpoint-url=http://127.0.0.1", "s3"},
     with(context("aws"), [](auto& c) { c.service = "s3"; c.custom_endpoint = true; })},
    {{"aws", "s3", "ls", "--no-sign-request", "--profile", "P"},
     with(context("aws"), [](auto& c) { c.service = "s3"; c.no_sign_request = true; c.profile = "P"; })},
    // A value option at the end has no value to take.
    {{"aws", "s3", "--profile"}, with(context("aws"), [](auto& c) { c.service = "s3"; })},
    {{"aws", "--output"}, context("aws")},
    {{"aws"}, context("aws")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    AwsCliContext got = runner::inspect_invocation(c.words);
    EXPECT_EQ(got.executable, c.expected.executable);
    EXPECT_EQ(got.profile, c.expected.profile);
    EXPECT_EQ(got.region, c.expected.region);
    EXPECT_EQ(got.service, c.expected.service);
    EXPECT_EQ(got.no_sign_request, c.expected.no_sign_request);
    EXPECT_EQ(got.custom_endpoint, c.expected.custom_endpoint);
  }
}

TEST(CredentialSource, FollowsItsOrderOfPrecedence)
{
  struct Case
  {
    std::vector<std::string> words;
    std::optional<std::string> aws_profile;
    std::string expected;
  };
  const Case cases[] = {
    {{"aws", "s3", "ls", "--no-sign-request", "--profile", "P"}, "E", "unsigned request (--no-sign-request)"},
    {{"aws", "s3", "ls", "--profile", "P"}, "E", "AWS CLI --profile P"},
    {{"aws", "s3", "ls", "--profile="}, std::nullopt, "AWS CLI --profile "},
    {{"aws", "s3", "ls"}, "E", "AWS_PROFILE=E"},
    {{"aws", "s3", "ls"}, "", "AWS_PROFILE="},
    {{"terraform", "apply", "--profile", "P"}, "E", "AWS_PROFILE=E"},
    {{"terraform", "apply", "--no-sign-request"}, std::nullopt, "AWS default credential chain"},
    {{"aws", "s3", "ls"}, std::nullopt, "AWS default credential chain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) + " AWS_PROFILE=" + c.aws_profile.value_or("(unset)"));
    runner_test::ScopedEnv env("AWS_PROFILE", c.aws_profile);
    EXPECT_EQ(runner::credential_source(runner::inspect_invocation(c.words)), c.expected);
  }
}

TEST(CommandWords, KeepsTheCommandWithoutGlobalOptions)
{
  EXPECT_EQ(runner::command_words({"aws", "--profile", "p", "s3", "cp", "s3://b/k", ".", "--region", "eu-west-1",
                                   "--quiet", "--output=json"}),
            (std::vector<std::string>{"s3", "cp", "s3://b/k", ".", "--quiet"}));
  EXPECT_EQ(runner::command_words({"aws", "--debug", "s3api", "get-object", "--bucket", "b"}),
            (std::vector<std::string>{"s3api", "get-object", "--bucket", "b"}));
  EXPECT_TRUE(runner::command_words({"terraform", "apply"}).empty());
}
