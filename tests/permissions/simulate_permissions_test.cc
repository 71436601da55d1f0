#include "permissions/simulate_permissions.h"

#include "aws/fake_aws.h"
#include "permissions/simulation_answers.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

using fake_aws::FakeAws;
using testing::caller_answer;
using testing::evaluation_result;
using testing::simulation_answer;

constexpr const char* kSts = "sts.get-caller-identity";
constexpr const char* kSimulate = "iam.simulate-principal-policy";
constexpr const char* kAssumedRole = "arn:aws:sts::123456789012:assumed-role/Admin/alice";
constexpr const char* kRole = "arn:aws:iam::123456789012:role/Admin";

permissions::SimulationOptions options_for(const FakeAws& aws)
{
  permissions::SimulationOptions options;
  options.aws_cli.executable = aws.context().executable;
  return options;
}

util::Result<PermissionReport> simulate_get_object(const permissions::SimulationOptions& options,
                                                   ActionSource source = ActionSource::command_line)
{
  return simulate_permissions(every_action_on_each({"s3:GetObject"}, {"*"}), "s3", options, source);
}

TEST(SimulatePermissions, PrincipalOptionIsParsedWithoutAnIdentityCall)
{
  FakeAws aws;
  aws.reply(kSimulate, simulation_answer({"s3:GetObject"}, "*"));
  permissions::SimulationOptions options = options_for(aws);
  options.principal = kAssumedRole;
  const util::Result<PermissionReport> report = simulate_get_object(options);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->identity.principal_type, model::PrincipalType::assumed_role);
  EXPECT_EQ(report->identity.session_name, "alice");
  EXPECT_EQ(report->policy_source_arn, kRole);
  ASSERT_EQ(aws.calls().size(), 1u);
  EXPECT_EQ(aws.calls()[0].rfind("iam simulate-principal-policy --policy-source-arn=" + std::string(kRole), 0), 0u);
}

TEST(SimulatePermissions, PrincipalsThatCannotBeSimulated)
{
  struct Case
  {
    const char* principal;
    const char* error;
  };
  const Case cases[] = {
      {"arn:aws:iam::123456789012:root", "--principal must identify an IAM user or role."},
      {"arn:aws:sts::123456789012:federated-user/bob", "--principal must identify an IAM user or role."},
      {"arn:aws:sts::123456789012:assumed-role/OnlyRole", "--principal must identify an IAM user or role."},
      {"bucket", "--principal must be an IAM user or role ARN."},
      {"arn:aws:s3:::example-bucket", "--principal must be an IAM user or role ARN."},
  };
  FakeAws aws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.principal);
    permissions::SimulationOptions options = options_for(aws);
    options.principal = c.principal;
    const util::Result<PermissionReport> report = simulate_get_object(options);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
  }
  EXPECT_TRUE(aws.calls().empty());
}

TEST(SimulatePermissions, CallerFromStsWithTheProfileAndRegion)
{
  FakeAws aws;
  aws.reply(kSts, caller_answer("arn:aws:iam::123456789012:user/bob"));
  aws.reply(kSimulate, simulation_answer({"s3:GetObject"}, "*", "implicitDeny"));
  permissions::SimulationOptions options = options_for(aws);
  options.aws_cli.profile = "dev";
  options.aws_cli.region = "eu-west-1";
  const util::Result<PermissionReport> report = simulate_get_object(options, ActionSource::reference);
  ASSERT_TRUE(report) << report.error();

  EXPECT_EQ(aws.calls(),
            (std::vector<std::string>{"--profile dev --region eu-west-1 sts get-caller-identity --output json",
                                      "--profile dev --region eu-west-1 iam simulate-principal-policy "
                                      "--policy-source-arn=arn:aws:iam::123456789012:user/bob --action-names "
                                      "s3:GetObject '--resource-arns=*' --max-items 1000 --output json"}));
  PermissionReport expected;
  expected.identity = {
      "123456789012", "arn:aws:iam::123456789012:user/bob", model::PrincipalType::user, std::nullopt, "bob",
      std::nullopt};
  expected.policy_source_arn = "arn:aws:iam::123456789012:user/bob";
  expected.service = "s3";
  model::AuthorizationFinding denied;
  denied.action = "s3:GetObject";
  denied.resource = "*";
  denied.decision = model::Decision::implicit_deny;
  denied.cause = model::DenialCause::missing_identity_allow;
  denied.evidence_source = model::EvidenceSource::policy_simulation;
  denied.confidence = model::Confidence::simulated;
  expected.authorization = {denied};
  expected.notes = {simulation_limits_note, reference_actions_note};
  EXPECT_EQ(*report, expected);
}

TEST(SimulatePermissions, IdentityFailuresEndBeforeSimulation)
{
  struct Case
  {
    const char* name;
    std::string answer;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"root caller", caller_answer("arn:aws:iam::123456789012:root"), 0,
       "The current identity cannot be mapped to an IAM user or role."},
      {"federated caller", caller_answer("arn:aws:sts::123456789012:federated-user/bob"), 0,
       "The current identity cannot be mapped to an IAM user or role."},
      {"lookup failed", "", 255, "Could not determine the caller identity with the command's AWS credentials."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kSts, c.answer, c.status,
              c.status == 0 ? ""
                            : "\nUnable to locate credentials. You can configure credentials by running \"aws "
                              "configure\".\n");
    aws.reply(kSimulate, simulation_answer({"s3:GetObject"}, "*"));
    const util::Result<PermissionReport> report = simulate_get_object(options_for(aws));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_EQ(aws.calls().size(), 1u);
  }
}

TEST(SimulatePermissions, SimulationFailuresPassUnchanged)
{
  struct Case
  {
    const char* name;
    std::string out;
    int status;
    std::string err;
    const char* delay;
    std::string error;
  };
  const Case cases[] = {
      {"caller may not simulate", "", 254, testing::simulation_denied_error(kAssumedRole, kRole), nullptr,
       "IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for " + std::string(kRole) +
           "."},
      {"result missing", simulation_answer({}, "*"), 0, "", nullptr,
       "IAM policy simulation returned 0 of 1 expected evaluation results."},
      {"time-out", simulation_answer({"s3:GetObject"}, "*"), 0, "", "3",
       "Could not run IAM policy simulation: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kSimulate, c.out, c.status, c.err);
    if (c.delay != nullptr) {
      aws.file(std::string(kSimulate) + ".delay", c.delay);
    }
    permissions::SimulationOptions options = options_for(aws);
    options.principal = kAssumedRole;
    options.diagnostic_timeout = 1;
    const util::Result<PermissionReport> report = simulate_get_object(options);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
  }
}

TEST(SimulatePermissions, MasksOutsideTexts)
{
  FakeAws aws;
  nlohmann::json result = evaluation_result("s3:GetObject", "arn:aws:s3:::b/k\x1b[2J", "explicitDeny");
  result["MatchedStatements"] = {{{"SourcePolicyId", "policy/AKIAIOSFODNN7EXAMPLE"}, {"SourcePolicyType", "user"}}};
  result["MissingContextValues"] = {"aws:SourceIp", "token=AKIAIOSFODNN7EXAMPLE"};
  aws.reply(kSimulate, nlohmann::json{{"EvaluationResults", {result}}}.dump());
  permissions::SimulationOptions options = options_for(aws);
  options.principal = "arn:aws:iam::123456789012:user/AKIAIOSFODNN7EXAMPLE";
  const util::Result<PermissionReport> simulated = simulate_get_object(options);
  ASSERT_TRUE(simulated) << simulated.error();
  // Masked once, as the report is written.
  const PermissionReport report = masked_permission_report(*simulated);
  EXPECT_EQ(report.identity.user_name, "[REDACTED_ACCESS_KEY]");
  EXPECT_EQ(report.policy_source_arn, "arn:aws:iam::123456789012:user/[REDACTED_ACCESS_KEY]");
  ASSERT_EQ(report.authorization.size(), 1u);
  const model::AuthorizationFinding& finding = report.authorization[0];
  EXPECT_EQ(finding.resource, "arn:aws:s3:::b/k\xEF\xBF\xBD[2J");
  EXPECT_EQ(finding.policy, "policy/[REDACTED_ACCESS_KEY]");
  EXPECT_EQ(finding.missing_context, (std::vector<std::string>{"aws:SourceIp", "token=[REDACTED_CREDENTIAL]"}));
}

} // namespace
} // namespace permissions
