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
  aws.reply("iam-toolbox.get-request-authorization-details", "", 252,
            "aws: error: argument command: Invalid choice, valid choices are:\n");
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
  EXPECT_EQ(evidence.notes,
            std::vector<std::string>{"AWS request authorization details were unavailable or not permitted."});
  EXPECT_EQ(aws.calls(), (std::vector<std::string>{
                           "--profile dev --region us-east-1 iam-toolbox get-request-authorization-details "
                           "--authorization-id=EXAMPLE --output json",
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
