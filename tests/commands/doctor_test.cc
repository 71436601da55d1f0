#include "commands/doctor.h"

#include "aws/fake_aws.h"
#include "model/redact.h"
#include "permissions/simulation_answers.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

using commands::check_doctor;
using fake_aws::FakeAws;
using testing::caller_answer;
using testing::simulation_answer;

constexpr const char* kSts = "sts.get-caller-identity";
constexpr const char* kSimulate = "iam.simulate-principal-policy";
constexpr const char* kAssumedRole = "arn:aws:sts::123456789012:assumed-role/Admin/alice";
constexpr const char* kRole = "arn:aws:iam::123456789012:role/Admin";

const model::CallerIdentity assumed_role{"123456789012", kAssumedRole, model::PrincipalType::assumed_role,
                                         "Admin",        std::nullopt, "alice"};

cli::DoctorOptions options_for(const FakeAws& aws, bool redact)
{
  cli::DoctorOptions options;
  options.aws_cli = *aws.context().executable;
  options.redact = redact;
  return options;
}

TEST(Doctor, ReadinessFromTheTwoCalls)
{
  struct Case
  {
    const char* name;
    std::string caller;
    int simulation_status;
    std::string simulation_out;
    std::string simulation_err;
    bool redact;
    DoctorReport expected;
    std::size_t calls;
  };
  const std::string denied = testing::simulation_denied_error(kAssumedRole, kRole);
  const model::CallerIdentity root{
      "123456789012", "arn:aws:iam::123456789012:root", model::PrincipalType::root, std::nullopt, std::nullopt,
      std::nullopt};
  const Case cases[] = {
      {"simulation allowed",
       caller_answer(kAssumedRole),
       0,
       simulation_answer({"sts:GetCallerIdentity"}, "*"),
       "",
       false,
       {assumed_role, "", std::nullopt},
       2},
      {"an implicit deny still means simulation works",
       caller_answer(kAssumedRole),
       0,
       simulation_answer({"sts:GetCallerIdentity"}, "*", "implicitDeny"),
       "",
       false,
       {assumed_role, "", std::nullopt},
       2},
      {"simulation denied",
       caller_answer(kAssumedRole),
       254,
       "",
       denied,
       false,
       {assumed_role, "",
        "IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for " + std::string(kRole) +
            "."},
       2},
      {"simulation denied, redacted",
       caller_answer(kAssumedRole),
       254,
       "",
       denied,
       true,
       {model::redact_identity(assumed_role), "", "IAM simulation is unavailable (detail redacted)."},
       2},
      {"root is never simulated",
       caller_answer("arn:aws:iam::123456789012:root"),
       0,
       "",
       "",
       false,
       {root, "", "IAM simulation supports IAM users and roles, not this principal type."},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kSts, c.caller);
    aws.reply(kSimulate, c.simulation_out, c.simulation_status, c.simulation_err);
    DoctorReport report = check_doctor(options_for(aws, c.redact));
    // The settings lines are checked end to end.
    EXPECT_FALSE(report.settings.empty());
    report.settings.clear();
    EXPECT_EQ(report, c.expected);
    EXPECT_TRUE(report.ready());
    ASSERT_EQ(aws.calls().size(), c.calls);
    EXPECT_EQ(aws.calls()[0], "sts get-caller-identity --output json");
    if (c.calls == 2) {
      EXPECT_EQ(aws.calls()[1], "iam simulate-principal-policy --policy-source-arn=" + std::string(kRole) +
                                    " --action-names sts:GetCallerIdentity '--resource-arns=*' --max-items 1000 "
                                    "--output json");
    }
  }
}

TEST(Doctor, NotReadyWithoutAnIdentity)
{
  struct Case
  {
    const char* name;
    bool missing_program;
    bool redact;
    std::string detail;
  };
  const Case cases[] = {
      // Told by its cause, with AWS's words and the next step.
      {"lookup failed", false, false,
       "The AWS credentials or session expired. AWS CLI: ExpiredToken: The security token included in the request "
       "is expired. Next step: The credentials came from the AWS CLI's default chain (the variables "
       "AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN, else the default profile): renew or replace "
       "them there (aws configure list shows which one was used)."},
      {"no such program", true, false, "Could not determine the caller identity: No such file or directory"},
      {"no such program, redacted", true, true, "Could not determine the caller identity (detail redacted)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kSts, "", 255,
              "\nAn error occurred (ExpiredToken) when calling the GetCallerIdentity operation: The "
              "security token included in the request is expired\n");
    cli::DoctorOptions options = options_for(aws, c.redact);
    if (c.missing_program) {
      options.aws_cli = (aws.dir() / "no-such-aws").string();
    }
    const DoctorReport report = check_doctor(options);
    EXPECT_FALSE(report.ready());
    EXPECT_EQ(report.credential_detail, c.detail);
    EXPECT_EQ(aws.calls().size(), c.missing_program ? 0u : 1u);
  }
}

TEST(Doctor, ProfileAndRegionReachBothCalls)
{
  FakeAws aws;
  aws.reply(kSts, caller_answer(kAssumedRole));
  aws.reply(kSimulate, simulation_answer({"sts:GetCallerIdentity"}, "*"));
  cli::DoctorOptions options = options_for(aws, false);
  options.profile = "dev";
  options.region = "eu-west-1";
  (void)check_doctor(options);
  const std::vector<std::string> calls = aws.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const std::string& call : calls) {
    EXPECT_EQ(call.rfind("--profile dev --region eu-west-1 ", 0), 0u) << call;
  }
}

} // namespace
} // namespace permissions
