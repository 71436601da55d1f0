#include "commands/can.h"
#include "commands/permissions.h"
#include "permissions/action_matrix.h"
#include "permissions/simulate_permissions.h"

#include "aws/fake_aws.h"
#include "permissions/reference_server.h"
#include "permissions/simulation_answers.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace permissions {
namespace {

using commands::can_exit_status;
using commands::can_report;
using commands::permissions_report;
using fake_aws::FakeAws;
using testing::simulation_answer;

constexpr const char* kSimulate = "iam.simulate-principal-policy";
constexpr const char* kRole = "arn:aws:iam::123456789012:role/Admin";
constexpr const char* kRoleCall =
    "iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:role/Admin";

permissions::SimulationOptions options_for(const FakeAws& aws)
{
  permissions::SimulationOptions options;
  options.aws_cli.executable = aws.context().executable;
  options.principal = kRole;
  return options;
}

std::vector<std::string> many(const char* text, std::size_t count)
{
  return std::vector<std::string>(count, text);
}

TEST(CanCommand, ArgumentErrorsComeBeforeAnyCall)
{
  struct Case
  {
    const char* action;
    std::vector<std::string> resources;
    const char* error;
  };
  const Case cases[] = {
      {"GetObject", {}, "Action must include its service prefix, for example s3:GetObject."},
      {"s_3:GetObject", {}, "Service must be an IAM service prefix such as s3, ec2, or secretsmanager."},
      {"s3:Get*", {}, "Invalid IAM action: s3:Get*"},
      {"s3:", {}, "Invalid IAM action: s3:"},
      // The count is checked before the entries, and the action before both.
      {"s3:GetObject", many("*", 26), "At most 25 resources can be simulated in one command."},
      {"s3:*", many("", 26), "Invalid IAM action: s3:*"},
      {"s3:GetObject",
       {"arn:aws:s3:::b", ""},
       "Each resource must be * or a non-empty ARN of at most 2048 characters."},
  };
  FakeAws aws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const util::Result<PermissionReport> report = can_report({{c.action}, c.resources, {}, options_for(aws)});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
  }
  EXPECT_TRUE(aws.calls().empty());
}

TEST(CanCommand, SimulatesTheNormalisedActionOnEachResource)
{
  FakeAws aws;
  aws.reply(kSimulate, simulation_answer({"s3:GetObject"}, "*"));
  const util::Result<PermissionReport> report = can_report({{"S3:GetObject"}, {}, {}, options_for(aws)});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->service, "s3");
  EXPECT_EQ(report->notes, std::vector<std::string>{simulation_limits_note});
  EXPECT_EQ(aws.calls(), std::vector<std::string>{std::string(kRoleCall) +
                                                  " --action-names s3:GetObject '--resource-arns=*' --max-items 1000 "
                                                  "--output json"});
}

TEST(CanCommand, ExitStatusIsZeroOnlyWhenEverythingIsAllowed)
{
  using model::Decision;
  struct Case
  {
    std::vector<Decision> decisions;
    int status;
  };
  const Case cases[] = {
      {{}, 0},
      {{Decision::allowed, Decision::allowed}, 0},
      {{Decision::allowed, Decision::implicit_deny}, 3},
      {{Decision::explicit_deny}, 3},
      {{Decision::allowed, Decision::unknown}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decisions.size());
    PermissionReport report;
    for (Decision decision : c.decisions) {
      model::AuthorizationFinding finding;
      finding.decision = decision;
      report.authorization.push_back(finding);
    }
    EXPECT_EQ(can_exit_status(report), c.status);
  }
}

TEST(PermissionsCommand, ArgumentErrorsComeBeforeAnyCall)
{
  struct Case
  {
    const char* service;
    std::vector<std::string> actions;
    std::vector<std::string> resources;
    const char* error;
  };
  const Case cases[] = {
      {"s3*", {"GetObject"}, {}, "Service must be an IAM service prefix such as s3, ec2, or secretsmanager."},
      {"", {}, {}, "Service must be an IAM service prefix such as s3, ec2, or secretsmanager."},
      {"s3",
       {"GetObject", "ec2:DescribeInstances"},
       {},
       "Action ec2:DescribeInstances does not belong to requested service s3."},
      {"s3", {"s3:Get*", "ec2:DescribeInstances"}, {}, "Invalid IAM action: s3:Get*"},
      // Actions are settled before resources are looked at.
      {"s3", {"s3:Get*"}, many("", 30), "Invalid IAM action: s3:Get*"},
      {"s3", {"GetObject"}, many("*", 26), "At most 25 resources can be simulated in one command."},
  };
  FakeAws aws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const util::Result<PermissionReport> report =
        permissions_report({c.service, c.actions, c.resources, {}, options_for(aws)});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
  }
  EXPECT_TRUE(aws.calls().empty());
}

TEST(PermissionsCommand, NamedActionsAreNormalisedSortedAndUnique)
{
  FakeAws aws;
  aws.reply(kSimulate, simulation_answer({"s3:GetObject", "s3:PutObject"}, "*", "implicitDeny"));
  const util::Result<PermissionReport> report =
      permissions_report({"S3", {"s3:PutObject", "GetObject", "S3:GetObject"}, {}, {}, options_for(aws)});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->service, "s3");
  EXPECT_EQ(report->notes, std::vector<std::string>{simulation_limits_note});
  EXPECT_EQ(report->authorization.size(), 2u);
  EXPECT_EQ(aws.calls(), std::vector<std::string>{std::string(kRoleCall) +
                                                  " --action-names s3:GetObject s3:PutObject '--resource-arns=*' "
                                                  "--max-items 1000 --output json"});
}

TEST(PermissionsCommand, BatchesOfFiftyInOrderAcrossResources)
{
  // Zero-padded names sort in the order in which they are made.
  std::vector<std::string> actions;
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s3:Action%03d", i);
    actions.emplace_back(name);
  }
  const std::vector<std::string> resources = {"arn:aws:s3:::first", "arn:aws:s3:::second"};
  FakeAws aws;
  int call = 0;
  for (const std::string& resource : resources) {
    for (std::size_t start = 0; start < actions.size(); start += 50) {
      const std::vector<std::string> batch(actions.begin() + static_cast<std::ptrdiff_t>(start),
                                           actions.begin() +
                                               static_cast<std::ptrdiff_t>(std::min<std::size_t>(start + 50, 120)));
      aws.reply(kSimulate, simulation_answer(batch, resource), 0, "", ++call);
    }
  }
  // One call at a time, so that the log shows the order of the calls (calls
  // made at the same time are compared with these in e2e/parallel_calls.sh).
  permissions::SimulationOptions options = options_for(aws);
  options.jobs = 1;
  const util::Result<PermissionReport> report = permissions_report({"s3", actions, resources, {}, options});
  ASSERT_TRUE(report) << report.error();

  const std::vector<std::string> calls = aws.calls();
  ASSERT_EQ(calls.size(), 6u);
  const std::pair<std::size_t, std::size_t> batches[] = {{0, 50}, {50, 100}, {100, 120}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i]);
    const auto [first, end] = batches[i % 3];
    std::string names;
    for (std::size_t a = first; a < end; ++a) {
      names += " " + actions[a];
    }
    EXPECT_EQ(calls[i], std::string(kRoleCall) + " --action-names" + names + " --resource-arns=" + resources[i / 3] +
                            " --max-items 1000 --output json");
  }
  ASSERT_EQ(report->authorization.size(), 240u);
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_EQ(report->authorization[i].action, actions[i % 120]);
    EXPECT_EQ(report->authorization[i].resource, resources[i / 120]);
  }
}

TEST(ReferenceActions, PrefixedSortedByByteAndUnique)
{
  ServiceReference reference;
  for (const char* name : {"PutObject", "abortUpload", "GetObject", "PutObject", "Get-Object"}) {
    reference.Actions.push_back({name, {}});
  }
  const util::Result<std::vector<std::string>> actions = reference_actions(reference, "s3");
  ASSERT_TRUE(actions) << actions.error();
  EXPECT_EQ(*actions, (std::vector<std::string>{"s3:Get-Object", "s3:GetObject", "s3:PutObject", "s3:abortUpload"}));

  const util::Result<std::vector<std::string>> none = reference_actions(ServiceReference{"s3", {}, {}, {}}, "s3");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "AWS listed no IAM actions for s3.");
}

class PermissionsFromReference : public testing::ReferenceServerTest
{
};

TEST_F(PermissionsFromReference, TakesEveryActionOfTheService)
{
  FakeAws aws;
  const std::vector<std::string> s3_actions = {"s3:DeleteObject",     "s3:GetBucketPolicy", "s3:GetObject",
                                               "s3:ListAllMyBuckets", "s3:ListBucket",      "s3:PutObject"};
  aws.reply(kSimulate, simulation_answer(s3_actions, "*", "implicitDeny"));
  const util::Result<PermissionReport> report = permissions_report({"S3", {}, {}, {}, options_for(aws)});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(server().new_requests(),
            (std::vector<std::string>{"https GET /ok/v1/service-list.json", "https GET /ok/v1/s3/s3.json"}));
  std::string names;
  for (const std::string& action : s3_actions) {
    names += " " + action;
  }
  EXPECT_EQ(aws.calls(), std::vector<std::string>{std::string(kRoleCall) + " --action-names" + names +
                                                  " '--resource-arns=*' --max-items 1000 --output json"});
  EXPECT_EQ(report->notes, (std::vector<std::string>{simulation_limits_note, reference_actions_note}));
}

TEST_F(PermissionsFromReference, ReferenceAndResourceErrors)
{
  struct Case
  {
    const char* service;
    std::vector<std::string> resources;
    const char* error;
    std::size_t requests;
  };
  const Case cases[] = {
      {"nosuch", {}, "AWS Service Authorization Reference has no service named nosuch.", 1},
      // The reference is read before the resources are checked.
      {"s3", {""}, "Each resource must be * or a non-empty ARN of at most 2048 characters.", 2},
  };
  FakeAws aws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const util::Result<PermissionReport> report = permissions_report({c.service, {}, c.resources, {}, options_for(aws)});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_EQ(server().new_requests().size(), c.requests);
  }
  EXPECT_TRUE(aws.calls().empty());
}

TEST_F(PermissionsFromReference, ReferenceFailureTextIsTheCommandsError)
{
  env.set("DENISCOPE_REFERENCE_URL", server().base("status-404"));
  FakeAws aws;
  const util::Result<PermissionReport> report = permissions_report({"s3", {}, {}, {}, options_for(aws)});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().rfind("Could not retrieve AWS Service Authorization Reference: ", 0), 0u) << report.error();
  EXPECT_TRUE(aws.calls().empty());
}

} // namespace
} // namespace permissions
