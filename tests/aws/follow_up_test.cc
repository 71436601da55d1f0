#include "aws/follow_up.h"

#include "fake_aws.h"
#include "model/arn.h"

#include <gtest/gtest.h>

using fake_aws::FakeAws;
using model::Decision;
using model::DenialCause;
using model::EvidenceSource;

TEST(AwsCliFollowUpCalls, DetailsThenDecodingWithTheCommandsProfileAndRegion)
{
  FakeAws aws;
  // Debian's AWS CLI 2.9.19 knows no iam-toolbox: its usage, then the
  // choices it has (shortened here), exit status 252.
  aws.reply("iam-toolbox.get-request-authorization-details", "", 252,
            "usage: aws [options] <command> <subcommand> [<subcommand> ...] [parameters]\n"
            "To see help text, you can run:\n\n  aws help\n  aws <command> help\n  aws <command> <subcommand> help\n\n"
            "aws: error: argument command: Invalid choice, valid choices are:\n\n"
            "accessanalyzer                           | account                                 \n");
  aws.reply("none", "aws-cli/2.9.19 Python/3.11.2 Linux/7.3.0-fc-v793 source/x86_64.debian.12 prompt/off\n");
  aws.reply("sts.decode-authorization-message", R"({"DecodedMessage": "{\"allowed\":false,\"explicitDeny\":false,)"
                                                R"(\"context\":{\"action\":\"ec2:RunInstances\"}}"})");
  runner::AwsCliContext context = aws.context();
  context.profile = "dev";
  context.region = "us-east-1";
  aws::AwsCliFollowUpCalls calls(context, 30);

  aws::ParsedError parsed;
  parsed.code = "UnauthorizedOperation";
  parsed.message = "You are not authorized to perform this operation.";
  parsed.authorization_id = "EXAMPLE";
  parsed.encoded_message = "AQoDYXdz";
  const aws::Evidence evidence = aws::collect_authorization_evidence(context, parsed, std::nullopt, &calls);

  ASSERT_EQ(evidence.findings.size(), 1u);
  EXPECT_EQ(evidence.findings[0].evidence_source, EvidenceSource::decoded_authorization_message);
  EXPECT_EQ(evidence.findings[0].action, "ec2:RunInstances");
  EXPECT_EQ(evidence.notes, std::vector<std::string>{"This AWS CLI (aws-cli/2.9.19) has no iam-toolbox command; a "
                                                     "newer AWS CLI v2 reports the exact policy layer."});
  // No other iam-toolbox call; the decoding goes on.
  EXPECT_EQ(aws.calls(), (std::vector<std::string>{
                           "--profile dev --region us-east-1 iam-toolbox get-request-authorization-details "
                           "--authorization-id=EXAMPLE --output json",
                           "--version",
                           "--profile dev --region us-east-1 sts decode-authorization-message --encoded-message="
                           "AQoDYXdz --output json",
                         }));
}

TEST(AwsCliFollowUpCalls, SimulatesADenialWhoseCauseIsNotStated)
{
  FakeAws aws;
  aws.reply("iam.simulate-principal-policy",
            R"({"EvaluationResults": [{"EvalActionName": "s3:GetObject", "EvalResourceName": "arn:aws:s3:::b/k",
                "EvalDecision": "implicitDeny", "MatchedStatements": [], "MissingContextValues": []}]})");
  aws::AwsCliFollowUpCalls calls(aws.context(), 30);

  aws::ParsedError parsed;
  parsed.code = "AccessDenied";
  parsed.message = "User: arn:aws:sts::123456789012:assumed-role/Admin/alice is not authorized to perform: "
                   "s3:GetObject on resource: arn:aws:s3:::b/k";
  parsed.action = "s3:GetObject";
  parsed.service = "s3";
  parsed.resource = "arn:aws:s3:::b/k";
  const auto caller = model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/Admin/alice");
  const aws::Evidence evidence = aws::collect_authorization_evidence(aws.context(), parsed, caller, &calls);

  ASSERT_EQ(evidence.findings.size(), 1u);
  EXPECT_EQ(evidence.findings[0].decision, Decision::implicit_deny);
  EXPECT_EQ(evidence.findings[0].cause, DenialCause::missing_identity_allow);
  EXPECT_EQ(evidence.findings[0].evidence_source, EvidenceSource::policy_simulation);
  EXPECT_TRUE(evidence.notes.empty());
  ASSERT_EQ(aws.calls().size(), 1u);
  EXPECT_NE(aws.calls()[0].find("--policy-source-arn=arn:aws:iam::123456789012:role/Admin "), std::string::npos);
}

TEST(FollowUpDenial, ReturnsTheCallerItLearned)
{
  FakeAws aws;
  aws.reply("sts.get-caller-identity", R"({"UserId": "AROA3XFRBF535PLBIFPI4:alice", "Account": "123456789012",
                                         "Arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"})");
  aws::ParsedError parsed;
  parsed.code = "AccessDenied";
  parsed.message = "Access Denied";
  parsed.operation = "HeadObject";
  const aws::ParsedError before = parsed;
  const std::optional<model::CallerIdentity> named;
  const aws::InferredRequest inferred{"s3:GetObject", "arn:aws:s3:::b/k"};
  aws.reply("iam.simulate-principal-policy", "", 254, "\nAn error occurred (AccessDenied) when calling the "
                                                      "SimulatePrincipalPolicy operation: denied\n");
  const aws::Evidence evidence = aws::follow_up_denial(aws.context(), parsed, named, 30, inferred);
  ASSERT_TRUE(evidence.identity);
  EXPECT_EQ(evidence.identity->arn, "arn:aws:sts::123456789012:assumed-role/DataReader/alice");
  EXPECT_EQ(evidence.action, "s3:GetObject");
  EXPECT_EQ(evidence.resource, "arn:aws:s3:::b/k");
  EXPECT_EQ(evidence.notes, std::vector<std::string>{"IAM policy simulation was unavailable or not permitted."});
  // The simulation ran as the caller STS named.
  ASSERT_EQ(aws.calls().size(), 2u);
  EXPECT_NE(aws.calls()[1].find("--policy-source-arn=arn:aws:iam::123456789012:role/DataReader "), std::string::npos);

  // A lookup that fails leaves its note first and no identity.
  FakeAws failing;
  failing.reply("sts.get-caller-identity", "", 255);
  failing.reply("iam.simulate-principal-policy", "", 255);
  const auto text_caller = model::parse_principal_arn("arn:aws:iam::123456789012:user/bob");
  const aws::Evidence without = aws::follow_up_denial(failing.context(), parsed, text_caller, 30, inferred);
  EXPECT_FALSE(without.identity);
  ASSERT_FALSE(without.notes.empty());
  EXPECT_EQ(without.notes[0], "Could not determine the caller identity with the command's AWS credentials.");
  EXPECT_EQ(parsed.action, before.action);
  EXPECT_EQ(parsed.resource, before.resource);
}
