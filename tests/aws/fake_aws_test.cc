#include "fake_aws.h"

#include "runner/invoker.h"

#include <gtest/gtest.h>

using fake_aws::FakeAws;

TEST(FakeAws, LogsEachCallAndAnswersByKeyAndCallNumber)
{
  FakeAws aws;
  aws.reply("iam.simulate-principal-policy", "every call\n");
  aws.reply("iam.simulate-principal-policy", "second call\n", 254, "throttled\n", 2);
  runner::AwsCliContext context = aws.context();
  context.profile = "my profile";
  context.region = "eu-west-1";

  const std::vector<std::string> words{"iam", "simulate-principal-policy", "--action-names", "it's", ""};
  std::vector<runner::AwsCliOutput> outputs;
  for (int i = 0; i < 3; ++i) {
    util::Result<runner::AwsCliOutput> output = runner::invoke_aws_cli(context, words, 30);
    ASSERT_TRUE(output.ok()) << output.error();
    outputs.push_back(*output);
  }
  EXPECT_EQ(outputs[0].standard_output, "every call\n");
  EXPECT_TRUE(outputs[0].success);
  EXPECT_EQ(outputs[1].standard_output, "second call\n");
  EXPECT_EQ(outputs[1].standard_error, "throttled\n");
  EXPECT_FALSE(outputs[1].success);
  EXPECT_EQ(outputs[2].standard_output, "every call\n");

  const std::string line =
    "--profile 'my profile' --region eu-west-1 iam simulate-principal-policy --action-names 'it'\\''s' ''";
  EXPECT_EQ(aws.calls(), std::vector<std::string>(3, line));
  const std::string environment = "iam.simulate-principal-policy AWS_PAGER='' AWS_CLI_AUTO_PROMPT=off "
                                  "AWS_CLI_ERROR_FORMAT=json AWS_IGNORE_CONFIGURED_ENDPOINT_URLS=true";
  EXPECT_EQ(aws.environments(), std::vector<std::string>(3, environment));
}

TEST(FakeAws, KeySkipsGlobalOptionsAndUnknownCallsFail)
{
  FakeAws aws;
  aws.reply("s3api.get-object", "object\n");
  const std::vector<std::string> words{"--endpoint-url", "http://localhost:1", "--no-sign-request", "--output=json",
                                       "s3api", "get-object", "--bucket", "b"};
  util::Result<runner::AwsCliOutput> known = runner::invoke_aws_cli(aws.context(), words, 30);
  ASSERT_TRUE(known.ok()) << known.error();
  EXPECT_EQ(known->standard_output, "object\n");

  util::Result<runner::AwsCliOutput> unknown = runner::invoke_aws_cli(aws.context(), {"--version"}, 30);
  ASSERT_TRUE(unknown.ok()) << unknown.error();
  EXPECT_FALSE(unknown->success);
  EXPECT_EQ(unknown->standard_error, "fake aws: no answer for none (call 1)\n");
}
