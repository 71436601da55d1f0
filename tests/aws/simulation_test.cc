#include "aws/simulation.h"

#include "fake_aws.h"
#include "model/arn.h"
#include "util/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using fake_aws::FakeAws;
using model::AuthorizationFinding;
using model::Confidence;
using model::Decision;
using model::DenialCause;
using model::EvidenceSource;
using nlohmann::json;

namespace {

constexpr const char* kKey = "iam.simulate-principal-policy";
constexpr const char* kAssumedRole = "arn:aws:sts::123456789012:assumed-role/Admin/alice";
constexpr const char* kRole = "arn:aws:iam::123456789012:role/Admin";

AuthorizationFinding simulated(std::string action, std::string resource, Decision decision,
                               std::optional<DenialCause> cause, std::optional<std::string> policy = std::nullopt,
                               std::vector<std::string> missing_context = {})
{
  AuthorizationFinding f;
  f.action = std::move(action);
  f.resource = std::move(resource);
  f.decision = decision;
  f.cause = cause;
  f.policy = std::move(policy);
  f.evidence_source = EvidenceSource::policy_simulation;
  f.confidence = Confidence::simulated;
  f.missing_context = std::move(missing_context);
  return f;
}

json result(const std::string& action, const std::string& resource, const std::string& decision)
{
  return {{"EvalActionName", action}, {"EvalResourceName", resource}, {"EvalDecision", decision}};
}

json statement(const std::string& id, const std::string& type)
{
  return {{"SourcePolicyId", id},
          {"SourcePolicyType", type},
          {"StartPosition", {{"Line", 3}, {"Column", 19}}},
          {"EndPosition", {{"Line", 8}, {"Column", 6}}}};
}

// The finding with the policy type a simulation names.
AuthorizationFinding typed(AuthorizationFinding finding, std::string type)
{
  finding.policy_type = std::move(type);
  return finding;
}

json with(json value, const std::string& name, json member)
{
  value[name] = std::move(member);
  return value;
}

// Retries of calls refused for rate without the real pauses.
aws::CallPacing quick_retries()
{
  aws::CallPacing pacing;
  pacing.first_backoff = std::chrono::milliseconds(1);
  return pacing;
}

// Every action on each resource, with the pacing given.
util::Result<std::vector<AuthorizationFinding>> simulate(const runner::AwsCliContext& context, const std::string& arn,
                                                         const std::vector<std::string>& actions,
                                                         const std::vector<std::string>& resources,
                                                         std::uint64_t timeout_seconds, const aws::CallPacing& pacing)
{
  return aws::simulate_principal_policy(context, arn, aws::every_action_on_each(actions, resources), timeout_seconds,
                                        pacing);
}

} // namespace

TEST(FindingFromSimulationResult, CauseByFirstMatchingRule)
{
  const json deny = result("s3:GetObject", "arn:aws:s3:::b/k", "implicitDeny");
  const json explicit_deny = result("s3:GetObject", "arn:aws:s3:::b/k", "explicitDeny");
  const json boundary_denies = {{"AllowedByPermissionsBoundary", false}};
  const json organizations_deny = {{"AllowedByOrganizations", false}};
  auto finding = [](Decision decision, std::optional<DenialCause> cause,
                    std::optional<std::string> policy = std::nullopt, std::vector<std::string> missing = {}) {
    return simulated("s3:GetObject", "arn:aws:s3:::b/k", decision, cause, std::move(policy), std::move(missing));
  };
  struct Case
  {
    const char* name;
    json value;
    AuthorizationFinding expected;
  };
  const std::vector<Case> cases = {
    {"allowed has no cause",
     with(with(result("s3:GetObject", "arn:aws:s3:::b/k", "allowed"), "PermissionsBoundaryDecisionDetail",
               boundary_denies),
          "MatchedStatements", {statement("ReadOnly", "user")}),
     typed(finding(Decision::allowed, std::nullopt, "ReadOnly"), "user")},
    {"boundary before organizations",
     with(with(deny, "PermissionsBoundaryDecisionDetail", boundary_denies), "OrganizationsDecisionDetail",
          organizations_deny),
     finding(Decision::implicit_deny, DenialCause::permissions_boundary)},
    {"organizations", with(deny, "OrganizationsDecisionDetail", organizations_deny),
     finding(Decision::implicit_deny, DenialCause::service_control_policy)},
    {"flags that are not booleans do not deny",
     with(with(deny, "PermissionsBoundaryDecisionDetail", {{"AllowedByPermissionsBoundary", "false"}}),
          "OrganizationsDecisionDetail", false),
     finding(Decision::implicit_deny, DenialCause::missing_identity_allow)},
    {"missing context values before the policy type",
     with(with(deny, "MissingContextValues", {"aws:SourceIp", 5, "aws:MultiFactorAuthPresent"}),
          "MatchedStatements", {statement("DenyIp", "user")}),
     typed(finding(Decision::implicit_deny, DenialCause::condition, "DenyIp",
                   {"aws:SourceIp", "aws:MultiFactorAuthPresent"}),
           "user")},
    {"implicit deny without statements", with(deny, "MissingContextValues", json::array()),
     finding(Decision::implicit_deny, DenialCause::missing_identity_allow)},
    {"explicit deny without a type", with(explicit_deny, "MatchedStatements", {{{"SourcePolicyId", "DenyAll"}}}),
     finding(Decision::explicit_deny, DenialCause::unknown, "DenyAll")},
    {"resource policy", with(explicit_deny, "MatchedStatements", {statement("BucketPolicy", "resource")}),
     typed(finding(Decision::explicit_deny, DenialCause::resource_policy, "BucketPolicy"), "resource")},
    {"first statement only",
     with(explicit_deny, "MatchedStatements", {statement("BucketPolicy", "resource"), statement("Mine", "user")}),
     typed(finding(Decision::explicit_deny, DenialCause::resource_policy, "BucketPolicy"), "resource")},
    {"first statement not an object",
     with(explicit_deny, "MatchedStatements", {"BucketPolicy", statement("Mine", "user")}),
     finding(Decision::explicit_deny, DenialCause::unknown)},
    {"type none", with(explicit_deny, "MatchedStatements", {statement("Input", "none")}),
     finding(Decision::explicit_deny, DenialCause::unknown, "Input")},
    {"identity type with an implicit deny", with(deny, "MatchedStatements", {statement("Deploy", "role")}),
     typed(finding(Decision::implicit_deny, DenialCause::missing_identity_allow, "Deploy"), "role")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aws::finding_from_simulation_result(c.value, "x:Default", "*"), c.expected);
  }

  // Simulation names identity-based policies by where they are attached or who manages them.
  for (const char* type : {"user", "group", "role", "aws-managed", "user-managed", "User-Managed"}) {
    SCOPED_TRACE(type);
    const json value = with(explicit_deny, "MatchedStatements", {statement("P", type)});
    const std::optional<AuthorizationFinding> read = aws::finding_from_simulation_result(value, "", "");
    EXPECT_EQ(read->cause, DenialCause::identity_policy_explicit_deny);
    EXPECT_EQ(read->policy_type, util::to_lower_ascii(type));
  }
}

TEST(FindingFromSimulationResult, NamesAndAbsentDecision)
{
  const auto defaults = aws::finding_from_simulation_result(
    {{"EvalDecision", "implicitDeny"}, {"EvalActionName", 7}}, "s3:GetObject", "arn:aws:s3:::b/k");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->action, "s3:GetObject");
  EXPECT_EQ(defaults->resource, "arn:aws:s3:::b/k");

  EXPECT_FALSE(aws::finding_from_simulation_result({{"EvalActionName", "s3:GetObject"}}, "a", "r"));
  EXPECT_FALSE(aws::finding_from_simulation_result({{"EvalDecision", true}}, "a", "r"));
  EXPECT_FALSE(aws::finding_from_simulation_result(json::array({result("a", "r", "allowed")}), "a", "r"));
}

namespace {

std::string answer_for(const std::vector<std::string>& actions, const std::string& resource)
{
  json results = json::array();
  for (const std::string& action : actions) {
    results.push_back(result(action, resource, "allowed"));
  }
  return json{{"EvaluationResults", results}}.dump();
}

std::string simulation_line(const std::vector<std::string>& actions, const std::string& resource)
{
  std::string line = std::string("iam simulate-principal-policy --policy-source-arn=") + kRole + " --action-names";
  for (const std::string& action : actions) {
    line += " " + action;
  }
  return line + " --resource-arns=" + resource + " --max-items 1000 --output json";
}

} // namespace

TEST(SimulatePrincipalPolicy, BatchesFiftyActionsPerResource)
{
  std::vector<std::string> actions;
  for (int i = 1; i <= 120; ++i) {
    actions.push_back("s3:Action" + std::to_string(i));
  }
  const std::vector<std::string> resources = {"arn:aws:s3:::one", "arn:aws:s3:::two"};
  const std::vector<std::pair<std::size_t, std::size_t>> batches = {{0, 50}, {50, 100}, {100, 120}};

  FakeAws aws;
  std::vector<std::string> expected_calls;
  std::vector<AuthorizationFinding> expected;
  int call = 0;
  for (const std::string& resource : resources) {
    for (const auto& [begin, end] : batches) {
      const std::vector<std::string> batch(actions.begin() + begin, actions.begin() + end);
      aws.reply(kKey, answer_for(batch, resource), 0, "", ++call);
      expected_calls.push_back(simulation_line(batch, resource));
      for (const std::string& action : batch) {
        expected.push_back(simulated(action, resource, Decision::allowed, std::nullopt));
      }
    }
  }
  util::Result<std::vector<AuthorizationFinding>> findings =
    simulate(aws.context(), kAssumedRole, actions, resources, 30, quick_retries());
  ASSERT_TRUE(findings.ok()) << findings.error();
  EXPECT_EQ(aws.calls(), expected_calls);
  EXPECT_EQ(*findings, expected);

  // No actions or no resources: no call at all.
  EXPECT_TRUE(simulate(aws.context(), kRole, {}, resources, 30, quick_retries())->empty());
  EXPECT_TRUE(simulate(aws.context(), kRole, actions, {}, 30, quick_retries())->empty());
  EXPECT_EQ(aws.calls().size(), 6u);
}

TEST(SimulatePrincipalPolicy, ReadsResultsInAwsOrderWithDefaults)
{
  FakeAws aws;
  json answer = {{"EvaluationResults",
                  {{{"EvalActionName", "s3:PutObject"}, {"EvalDecision", "implicitDeny"}},
                   {{"EvalDecision", "allowed"}},
                   result("s3:GetObject", "arn:aws:s3:::b/k", "explicitDeny")}},
                 {"IsTruncated", false}};
  aws.reply(kKey, answer.dump());
  util::Result<std::vector<AuthorizationFinding>> findings = simulate(
    aws.context(), kRole, {"s3:GetObject", "s3:PutObject", "s3:ListBucket"}, {"arn:aws:s3:::b/k"}, 30, quick_retries());
  ASSERT_TRUE(findings.ok()) << findings.error();
  EXPECT_EQ(*findings, (std::vector<AuthorizationFinding>{
                         simulated("s3:PutObject", "*", Decision::implicit_deny, DenialCause::missing_identity_allow),
                         simulated("unknown:Unknown", "*", Decision::allowed, std::nullopt),
                         simulated("s3:GetObject", "arn:aws:s3:::b/k", Decision::explicit_deny, DenialCause::unknown),
                       }));
}

TEST(SimulatePrincipalPolicy, Errors)
{
  std::vector<std::string> fifty;
  for (int i = 1; i <= 50; ++i) {
    fifty.push_back("s3:Action" + std::to_string(i));
  }
  json forty_nine = json::parse(answer_for(fifty, "*"));
  forty_nine["EvaluationResults"][7].erase("EvalDecision");
  const std::string denied =
    "\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy operation: User: " +
    std::string(kAssumedRole) + " is not authorized to perform: iam:SimulatePrincipalPolicy on resource: " + kRole +
    "\n";
  struct Case
  {
    const char* name;
    std::vector<std::string> actions;
    std::string out;
    int status;
    std::string err;
    std::string error;
  };
  const std::vector<Case> cases = {
    {"overflow", {"s3:GetObject"}, std::string(4 * 1024 * 1024 + 1, ' '), 0, "",
     "IAM policy simulation output exceeded the diagnostic limit."},
    {"denied", {"s3:GetObject"}, "", 254, denied,
     "IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for " + std::string(kRole) +
       "."},
    {"throttled, as a JSON error", {"s3:GetObject"}, "", 254, R"({"Code": "Throttling", "Message": "Rate exceeded"})",
     "IAM policy simulation failed with Throttling."},
    {"unrecognised error text", {"s3:GetObject"}, "", 1, "Segmentation fault\n",
     "IAM policy simulation failed with UnknownError."},
    {"no error text", {"s3:GetObject"}, answer_for({"s3:GetObject"}, "*"), 1, " \n",
     "IAM policy simulation failed without a readable AWS error."},
    {"not JSON", {"s3:GetObject"}, "EvaluationResults: []", 0, "", "AWS returned an unreadable policy simulation."},
    {"a result without a decision is not counted", fifty, forty_nine.dump(), 0, "",
     "IAM policy simulation returned 49 of 50 expected evaluation results."},
    {"more results than actions", {"s3:GetObject"}, answer_for({"s3:GetObject", "s3:PutObject"}, "*"), 0, "",
     "IAM policy simulation returned 2 of 1 expected evaluation results."},
    {"no results", {"s3:GetObject"}, R"({"EvaluationResults": {}})", 0, "",
     "IAM policy simulation returned 0 of 1 expected evaluation results."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kKey, c.out, c.status, c.err);
    EXPECT_EQ(simulate(aws.context(), kAssumedRole, c.actions, {"*"}, 30, quick_retries()).error(),
              c.error);
  }
}

TEST(SimulatePrincipalPolicy, FailsBeforeAnyCallOrAtTheFirstFailedBatch)
{
  FakeAws aws;
  const std::string unsupported = "IAM simulation supports IAM users and roles, not this principal type.";
  for (const char* arn : {"arn:aws:iam::123456789012:root", "arn:aws:sts::123456789012:federated-user/bob",
                          "arn:aws:sts::123456789012:assumed-role/OnlyRole", "arn:aws:s3:::bucket"}) {
    SCOPED_TRACE(arn);
    EXPECT_EQ(simulate(aws.context(), arn, {"s3:GetObject"}, {"*"}, 30, quick_retries()).error(), unsupported);
  }
  EXPECT_EQ(simulate({}, kRole, {"s3:GetObject"}, {"*"}, 30, quick_retries()).error(),
            "the wrapped executable is not the AWS CLI");
  EXPECT_TRUE(aws.calls().empty());

  runner::AwsCliContext missing;
  missing.executable = "/nonexistent/aws";
  const std::string error = simulate(missing, kRole, {"s3:GetObject"}, {"*"}, 30, quick_retries()).error();
  EXPECT_EQ(error.rfind("Could not run IAM policy simulation: ", 0), 0u) << error;

  // The second batch fails: the whole simulation fails and nothing more is asked.
  std::vector<std::string> sixty;
  for (int i = 1; i <= 60; ++i) {
    sixty.push_back("s3:Action" + std::to_string(i));
  }
  aws.reply(kKey, answer_for(std::vector<std::string>(sixty.begin(), sixty.begin() + 50), "*"), 0, "", 1);
  // Refused for rate on every try: five tries, then the error.
  for (int call = 2; call <= 7; ++call) {
    aws.reply(kKey, "", 255, "\nAn error occurred (Throttling) when calling the SimulatePrincipalPolicy operation: "
                             "Rate exceeded\n", call);
  }
  EXPECT_EQ(simulate(aws.context(), kRole, sixty, {"*", "arn:aws:s3:::b"}, 30, quick_retries())
              .error(),
            "IAM policy simulation failed with Throttling.");
  EXPECT_EQ(aws.calls().size(), 6u);
}

TEST(SimulatePrincipalPolicy, RetriesACallRefusedForRate)
{
  FakeAws aws;
  const std::string throttled =
    "\nAn error occurred (Throttling) when calling the SimulatePrincipalPolicy operation (reached max retries: 2): "
    "Rate exceeded\n";
  aws.reply(kKey, "", 254, throttled, 1);
  aws.reply(kKey, "", 254, R"({"Code": "Throttling", "Message": "Rate exceeded"})", 2);
  aws.reply(kKey, answer_for({"s3:GetObject"}, "*"));
  const auto findings = simulate(aws.context(), kRole, {"s3:GetObject"}, {"*"}, 30, quick_retries());
  ASSERT_TRUE(findings) << findings.error();
  EXPECT_EQ(findings->size(), 1u);
  EXPECT_EQ(aws.calls().size(), 3u);

  // Other failures are not tried again.
  FakeAws denied;
  denied.reply(kKey, "", 254, "\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy "
                              "operation: not authorized\n");
  EXPECT_FALSE(simulate(denied.context(), kRole, {"s3:GetObject"}, {"*"}, 30, quick_retries()));
  EXPECT_EQ(denied.calls().size(), 1u);

  // Nor is a denial whose message counts the AWS CLI's retries: with its
  // retries off (max_attempts = 1) every error says "(reached max retries:
  // 0)" (botocore's ClientError wording).
  FakeAws retries_off;
  retries_off.reply(kKey, "", 254,
                    "\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy operation (reached max "
                    "retries: 0): User: arn:aws:iam::123456789012:role/Admin is not authorized to perform: "
                    "iam:SimulatePrincipalPolicy on resource: arn:aws:iam::123456789012:role/Admin\n");
  EXPECT_EQ(simulate(retries_off.context(), kRole, {"s3:GetObject"}, {"*"}, 30, quick_retries()).error(),
            "IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for "
            "arn:aws:iam::123456789012:role/Admin.");
  EXPECT_EQ(retries_off.calls().size(), 1u);
}

TEST(SimulatePrincipalPolicy, RetriesStayWithinTheTimeLimit)
{
  FakeAws aws;
  aws.reply(kKey, "", 254, R"({"Code": "Throttling", "Message": "Rate exceeded"})");
  aws::CallPacing slow;
  slow.first_backoff = std::chrono::milliseconds(700);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(simulate(aws.context(), kRole, {"s3:GetObject"}, {"*"}, 2, slow).error(),
            "IAM policy simulation failed with Throttling.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // 0.7 s and about 1.4 s more would pass the 2 s limit: two tries.
  EXPECT_EQ(aws.calls().size(), 2u);
}

TEST(SimulateDeniedRequest, FirstResultWithTheRequestAsDefaults)
{
  FakeAws aws;
  const json answer = {{"EvaluationResults",
                        {{{"EvalActionName", "s3:GetObject"}, {"EvalDecision", "implicitDeny"}},
                         result("s3:GetObject", "arn:aws:s3:::b/k", "allowed")}}};
  aws.reply(kKey, answer.dump());
  runner::AwsCliContext context = aws.context();
  context.profile = "dev";
  util::Result<AuthorizationFinding> finding = aws::simulate_denied_request(
    context, *model::parse_principal_arn(kAssumedRole), "s3:GetObject", "arn:aws:s3:::b/k", 30);
  ASSERT_TRUE(finding.ok()) << finding.error();
  EXPECT_EQ(*finding, simulated("s3:GetObject", "arn:aws:s3:::b/k", Decision::implicit_deny,
                                DenialCause::missing_identity_allow));
  EXPECT_EQ(aws.calls(), std::vector<std::string>{"--profile dev iam simulate-principal-policy --policy-source-arn=" +
                                                  std::string(kRole) +
                                                  " --action-names s3:GetObject --resource-arns=arn:aws:s3:::b/k "
                                                  "--output json"});
}

TEST(SimulateDeniedRequest, Notes)
{
  const std::string no_result = "IAM policy simulation returned no evaluation result.";
  struct Case
  {
    const char* name;
    std::string out;
    int status;
    std::string note;
  };
  const std::vector<Case> cases = {
    {"overflow", std::string(4 * 1024 * 1024 + 1, ' '), 254,
     "IAM policy simulation output exceeded the diagnostic limit."},
    {"non-zero exit", answer_for({"s3:GetObject"}, "*"), 254,
     "IAM policy simulation was unavailable or not permitted."},
    {"not JSON", "[", 0, "AWS returned an unreadable policy simulation."},
    {"no results", "{}", 0, no_result},
    {"empty results", R"({"EvaluationResults": []})", 0, no_result},
    {"first result without a decision",
     R"({"EvaluationResults": [{"EvalActionName": "s3:GetObject"}, {"EvalDecision": "allowed"}]})", 0, no_result},
  };
  const model::CallerIdentity user = *model::parse_principal_arn("arn:aws:iam::123456789012:user/bob");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kKey, c.out, c.status);
    EXPECT_EQ(aws::simulate_denied_request(aws.context(), user, "s3:GetObject", "*", 30).error(), c.note);
  }

  FakeAws aws;
  EXPECT_EQ(aws::simulate_denied_request(aws.context(), *model::parse_principal_arn("arn:aws:iam::123456789012:root"),
                                         "s3:GetObject", "*", 30)
              .error(),
            "IAM simulation does not support this principal type.");
  EXPECT_EQ(aws::simulate_denied_request({}, user, "s3:GetObject", "*", 30).error(),
            "the wrapped executable is not the AWS CLI");
  EXPECT_TRUE(aws.calls().empty());
  runner::AwsCliContext missing;
  missing.executable = "/nonexistent/aws";
  const std::string note = aws::simulate_denied_request(missing, user, "s3:GetObject", "*", 30).error();
  EXPECT_EQ(note.rfind("Could not run IAM policy simulation: ", 0), 0u) << note;
}
