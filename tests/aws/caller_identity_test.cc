#include "aws/caller_identity.h"

#include "fake_aws.h"

#include <gtest/gtest.h>

using fake_aws::FakeAws;

namespace {

constexpr const char* kKey = "sts.get-caller-identity";

} // namespace

TEST(LookupCallerIdentity, ReadsTheArnWithTheCommandsProfileAndRegion)
{
  FakeAws aws;
  // The account comes from the ARN, never from the Account member.
  aws.reply(kKey,
            R"({"UserId": "AIDAEXAMPLE", "Account": "999999999999", "Arn": "arn:aws:iam::123456789012:user/bob"})");
  runner::AwsCliContext context = aws.context();
  context.profile = "dev";
  context.region = "eu-west-1";

  util::Result<model::CallerIdentity> identity = aws::lookup_caller_identity(context, 30);
  ASSERT_TRUE(identity.ok()) << identity.error();
  EXPECT_EQ(identity->account_id, "123456789012");
  EXPECT_EQ(identity->principal_type, model::PrincipalType::user);
  EXPECT_EQ(identity->user_name, "bob");
  EXPECT_EQ(aws.calls(),
            std::vector<std::string>{"--profile dev --region eu-west-1 sts get-caller-identity --output json"});
}

TEST(LookupCallerIdentity, JudgesTheAnswerInOrder)
{
  const std::string oversized(4 * 1024 * 1024 + 1, 'x');
  struct Case
  {
    const char* name;
    std::string out;
    int status;
    std::string expected; // an ARN on success, else the error
  };
  const std::vector<Case> cases = {
    {"nested lower-case arn", R"({"Result": {"arn": "arn:aws:sts::123456789012:assumed-role/Admin/alice"}})", 0,
     "arn:aws:sts::123456789012:assumed-role/Admin/alice"},
    {"overflow beats exit status", oversized, 255, "AWS caller identity output exceeded the diagnostic limit."},
    {"non-zero exit", R"({"Arn": "arn:aws:iam::123456789012:user/bob"})", 255,
     "Could not determine the caller identity with the command's AWS credentials."},
    {"not JSON", "Arn: arn:aws:iam::123456789012:user/bob", 0, "AWS returned an unreadable caller identity response."},
    {"two documents", "{} {}", 0, "AWS returned an unreadable caller identity response."},
    {"absurd nesting", std::string(100000, '[') + std::string(100000, ']'), 0,
     "AWS returned an unreadable caller identity response."},
    {"Arn is a number", R"({"Arn": 123456789012, "Account": "123456789012"})", 0,
     "AWS caller identity did not include an ARN."},
    {"not a principal ARN", R"({"Arn": "arn:aws:s3:::bucket"})", 0, "AWS returned an unrecognized caller ARN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kKey, c.out, c.status);
    util::Result<model::CallerIdentity> identity = aws::lookup_caller_identity(aws.context(), 30);
    EXPECT_EQ(identity.ok() ? identity->arn : identity.error(), c.expected);
  }
}

TEST(LookupCallerIdentity, CallFailures)
{
  EXPECT_EQ(aws::lookup_caller_identity({}, 30).error(), "the wrapped executable is not the AWS CLI");

  runner::AwsCliContext missing;
  missing.executable = "/nonexistent/aws";
  const std::string started = aws::lookup_caller_identity(missing, 30).error();
  EXPECT_EQ(started.rfind("Could not determine the caller identity: ", 0), 0u) << started;
  EXPECT_GT(started.size(), std::string("Could not determine the caller identity: ").size());

  FakeAws aws;
  aws.reply(kKey, R"({"Arn": "arn:aws:iam::123456789012:user/bob"})");
  aws.file(std::string(kKey) + ".delay", "10");
  EXPECT_EQ(aws::lookup_caller_identity(aws.context(), 1).error(),
            "Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)");
}
