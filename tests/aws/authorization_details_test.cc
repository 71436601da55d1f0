#include "aws/authorization_details.h"
#include "aws/error_parser.h"

#include "fake_aws.h"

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

constexpr const char* kDetailsKey = "iam-toolbox.get-request-authorization-details";
constexpr const char* kDecodeKey = "sts.decode-authorization-message";
constexpr const char* kRcp = "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/resource_control_policy/p-rcp";

AuthorizationFinding verified(EvidenceSource source, Decision decision, std::optional<DenialCause> cause,
                              std::optional<std::string> policy = std::nullopt,
                              std::optional<std::string> action = std::nullopt,
                              std::optional<std::string> resource = std::nullopt)
{
  AuthorizationFinding f;
  f.action = std::move(action);
  f.resource = std::move(resource);
  f.decision = decision;
  f.cause = cause;
  f.policy = std::move(policy);
  f.evidence_source = source;
  f.confidence = Confidence::verified;
  return f;
}

AuthorizationFinding details(Decision decision, std::optional<DenialCause> cause,
                             std::optional<std::string> policy = std::nullopt,
                             std::optional<std::string> action = std::nullopt,
                             std::optional<std::string> resource = std::nullopt)
{
  return verified(EvidenceSource::request_authorization_details, decision, cause, std::move(policy),
                  std::move(action), std::move(resource));
}

} // namespace

TEST(FetchRequestAuthorizationDetails, OneFindingPerEvaluation)
{
  // The shape of a real answer: statements' effects read "DENY", types are
  // upper-case words with underscores.
  const json answer = {
    {"evaluations",
     {
       {{"action", "iam:CreateInstanceProfile"},
        {"resource", "arn:aws:iam::123456789012:instance-profile/my-instance-profile"},
        {"context", {{"aws:PrincipalAccount", "123456789012"}}},
        {"evaluatedEffect", "EXPLICIT_DENY"},
        {"matchedPolicies",
         {{{"uri", "arn:aws:iam::aws:policy/ReadOnlyAccess"},
           {"matchedStatements", {{{"sid", "ReadAll"}, {"evaluatedEffect", "ALLOW"}}}}},
          {{"uri", kRcp}, {"matchedStatements", {{{"sid", "DenyOutside"}, {"evaluatedEffect", "Deny"}}}}}}}},
       {{"action", "s3:GetObject"},
        {"resource", "arn:aws:s3:::b/k"},
        {"evaluatedEffect", "IMPLICIT_DENY"},
        {"matchedPolicies", {{{"uri", "inline:b6cf943c21a1966b"}, {"matchedStatements", json::array()}}}}},
       {{"action", "s3:ListBucket"},
        {"evaluatedEffect", "ALLOW"},
        {"matchedPolicies",
         {{{"uri", "inline:b6cf943c21a1966b"}, {"matchedStatements", {{{"evaluatedEffect", "ALLOW"}}}}}}}},
       {{"evaluatedEffect", "EXPLICIT_DENY"},
        {"matchedPolicies",
         {{{"uri", "arn:aws:iam::aws:policy/AWSDenyAll"}, {"matchedStatements", {{{"evaluatedEffect", "DENY"}}}}}}}},
       // "ExplicitDeny" on a statement does not select its policy; "explicit_deny" does.
       {{"evaluatedEffect", "explicitDeny"},
        {"matchedPolicies",
         {{{"uri", "p1"}, {"matchedStatements", {{{"evaluatedEffect", "ExplicitDeny"}}}}},
          {{"uri", "p2"}, {"matchedStatements", {{{"evaluatedEffect", "explicit_deny"}}}}}}}},
       {{"evaluatedEffect", "IMPLICIT_DENY"}, {"matchedPolicies", {"not an object"}}},
       42,
     }},
    {"policies",
     {
       {{"type", "IDENTITY_BASED_POLICY"}, {"inline", false}, {"uri", "arn:aws:iam::aws:policy/ReadOnlyAccess"}},
       {{"type", "RESOURCE_CONTROL_POLICY"}, {"inline", false}, {"uri", kRcp}},
       {{"type", "SESSION_POLICY"}, {"inline", true}, {"uri", "inline:b6cf943c21a1966b"}},
       // A later entry for the same uri wins.
       {{"type", "IDENTITY_BASED_POLICY"}, {"inline", true}, {"uri", "inline:b6cf943c21a1966b"}},
       {{"type", "PERMISSIONS_BOUNDARY"}, {"uri", "p2"}},
       {{"uri", "p1"}},
       "junk",
     }},
  };
  FakeAws aws;
  aws.reply(kDetailsKey, answer.dump(2));
  util::Result<aws::AuthorizationDetails> read =
    aws::fetch_request_authorization_details(aws.context(), "EXAMPLE+id/1=", 30);
  ASSERT_TRUE(read.ok()) << read.error();
  const std::vector<AuthorizationFinding>* findings = &read->findings;
  EXPECT_TRUE(read->notes.empty());

  const std::vector<AuthorizationFinding> expected = {
    details(Decision::explicit_deny, DenialCause::resource_control_policy, kRcp, "iam:CreateInstanceProfile",
            "arn:aws:iam::123456789012:instance-profile/my-instance-profile"),
    details(Decision::implicit_deny, DenialCause::missing_identity_allow, "inline:b6cf943c21a1966b", "s3:GetObject",
            "arn:aws:s3:::b/k"),
    details(Decision::allowed, std::nullopt, "inline:b6cf943c21a1966b", "s3:ListBucket"),
    details(Decision::explicit_deny, DenialCause::unknown, "arn:aws:iam::aws:policy/AWSDenyAll"),
    details(Decision::explicit_deny, DenialCause::permissions_boundary, "p2"),
    details(Decision::implicit_deny, DenialCause::unknown),
    details(Decision::unknown, DenialCause::unknown),
  };
  ASSERT_EQ(findings->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*findings)[i], expected[i]);
  }
  EXPECT_EQ(aws.calls(), std::vector<std::string>{
                           "iam-toolbox get-request-authorization-details --authorization-id=EXAMPLE+id/1= "
                           "--output json"});
}

TEST(FetchRequestAuthorizationDetails, Notes)
{
  const std::string oversized(4 * 1024 * 1024 + 1, ' ');
  const std::string no_evaluations = "AWS authorization details contained no action/resource evaluations.";
  struct Case
  {
    const char* name;
    std::string out;
    int status;
    std::string note;
  };
  const std::vector<Case> cases = {
    {"overflow", oversized + "{}", 0, "AWS authorization details exceeded the diagnostic limit."},
    {"non-zero exit", R"({"evaluations": [{}]})", 254,
     "AWS request authorization details were unavailable or not permitted."},
    {"not JSON", "evaluations: []", 0, "AWS returned unreadable authorization details."},
    {"empty evaluations", R"({"evaluations": [], "policies": []})", 0, no_evaluations},
    {"evaluations not an array", R"({"evaluations": {"action": "s3:GetObject"}})", 0, no_evaluations},
    {"no evaluations", R"([{"evaluations": [{}]}])", 0, no_evaluations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kDetailsKey, c.out, c.status);
    EXPECT_EQ(aws::fetch_request_authorization_details(aws.context(), "ID", 30).error(), c.note);
  }

  EXPECT_EQ(aws::fetch_request_authorization_details({}, "ID", 30).error(),
            "the wrapped executable is not the AWS CLI");
  runner::AwsCliContext missing;
  missing.executable = "/nonexistent/aws";
  const std::string note = aws::fetch_request_authorization_details(missing, "ID", 30).error();
  EXPECT_EQ(note.rfind("Could not retrieve AWS authorization details: ", 0), 0u) << note;
}

namespace {

std::string decode_answer(const json& decoded)
{
  return json{{"DecodedMessage", decoded.dump()}}.dump();
}

AuthorizationFinding decoded(Decision decision, DenialCause cause, std::optional<std::string> action,
                             std::optional<std::string> resource)
{
  return verified(EvidenceSource::decoded_authorization_message, decision, cause, std::nullopt, std::move(action),
                  std::move(resource));
}

} // namespace

TEST(DecodeAuthorizationMessage, OneFindingFromTheDecodedDocument)
{
  const json principal = {{"id", "AROAEXAMPLE:alice"}, {"arn", "arn:aws:sts::123456789012:assumed-role/Admin/alice"}};
  const json context = {{"principal", principal},
                        {"action", "ec2:RunInstances"},
                        {"resource", "arn:aws:ec2:us-east-1:123456789012:instance/*"},
                        {"conditions", {{"items", json::array()}}}};
  struct Case
  {
    const char* name;
    std::string answer;
    AuthorizationFinding expected;
  };
  const std::vector<Case> cases = {
    {"explicit deny",
     decode_answer({{"allowed", false},
                    {"explicitDeny", true},
                    {"matchedStatements", {{"items", json::array()}}},
                    {"failures", {{"items", json::array()}}},
                    {"context", context}}),
     // The decoded message does not name the policy type that denied.
     decoded(Decision::explicit_deny, DenialCause::unknown, "ec2:RunInstances",
             "arn:aws:ec2:us-east-1:123456789012:instance/*")},
    {"implicit deny; flags that are not booleans count as false",
     decode_answer({{"allowed", "true"}, {"explicitDeny", 1}, {"context", context}}),
     decoded(Decision::implicit_deny, DenialCause::unknown, "ec2:RunInstances",
             "arn:aws:ec2:us-east-1:123456789012:instance/*")},
    {"allowed with an explicit deny",
     decode_answer({{"allowed", true}, {"explicitDeny", true}}),
     decoded(Decision::allowed, DenialCause::unknown, std::nullopt, std::nullopt)},
    {"no context: the whole document is searched",
     decode_answer({{"allowed", false}, {"request", {{"action", "RunInstances"}}}}),
     decoded(Decision::implicit_deny, DenialCause::unknown, "RunInstances", std::nullopt)},
    {"nested lower-case member",
     json{{"Result", {{"decodedMessage", json{{"context", {{"resource", "*"}}}}.dump()}}}}.dump(),
     decoded(Decision::implicit_deny, DenialCause::unknown, std::nullopt, "*")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kDecodeKey, c.answer);
    util::Result<AuthorizationFinding> finding = aws::decode_authorization_message(aws.context(), "AQoDYXdz-_=", 30);
    ASSERT_TRUE(finding.ok()) << finding.error();
    EXPECT_EQ(*finding, c.expected);
    EXPECT_EQ(aws.calls(),
              std::vector<std::string>{"sts decode-authorization-message --encoded-message=AQoDYXdz-_= --output json"});
  }
}

TEST(DecodeAuthorizationMessage, Notes)
{
  struct Case
  {
    const char* name;
    std::string out;
    int status;
    std::string note;
  };
  const std::vector<Case> cases = {
    {"overflow", std::string(4 * 1024 * 1024 + 1, ' '), 0,
     "Decoded AWS authorization details exceeded the diagnostic limit."},
    {"non-zero exit", decode_answer(json::object()), 254,
     "The encoded AWS authorization message could not be decoded; sts:DecodeAuthorizationMessage might be missing."},
    {"not JSON", "DecodedMessage: {}", 0, "AWS returned an unreadable decoded authorization message."},
    {"no decoded-message string", R"({"DecodedMessage": {"allowed": false}})", 0,
     "AWS did not return decoded authorization details."},
    {"decoded message not JSON", R"({"DecodedMessage": "allowed=false"})", 0,
     "AWS returned malformed decoded authorization details."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAws aws;
    aws.reply(kDecodeKey, c.out, c.status);
    EXPECT_EQ(aws::decode_authorization_message(aws.context(), "MSG", 30).error(), c.note);
  }

  EXPECT_EQ(aws::decode_authorization_message({}, "MSG", 30).error(), "the wrapped executable is not the AWS CLI");
  runner::AwsCliContext missing;
  missing.executable = "/nonexistent/aws";
  const std::string note = aws::decode_authorization_message(missing, "MSG", 30).error();
  EXPECT_EQ(note.rfind("Could not decode the AWS authorization message: ", 0), 0u) << note;
}

TEST(DecodeAuthorizationMessage, ReadsMatchedStatementsAndContextValues)
{
  // The decoded message of the AWS CLI's own sts decode-authorization-message
  // example (AWS CLI Command Reference), shortened to four condition keys.
  const std::string decoded_message =
    R"({"allowed":false,"explicitDeny":true,"matchedStatements":{"items":[{"statementId":"VisualEditor0","effect":"DENY","principals":{"items":[{"value":"AROA123456789EXAMPLE"}]},"principalGroups":{"items":[]},"actions":{"items":[{"value":"ec2:RunInstances"}]},"resources":{"items":[{"value":"*"}]},"conditions":{"items":[]}},{"statementId":"","effect":"DENY"}]},"failures":{"items":[]},"context":{"principal":{"id":"AROA123456789EXAMPLE:Ana","arn":"arn:aws:sts::111122223333:assumed-role/Developer/Ana"},"action":"RunInstances","resource":"arn:aws:ec2:us-east-1:111122223333:instance/*","conditions":{"items":[{"key":"ec2:MetadataHttpPutResponseHopLimit","values":{"items":[{"value":"2"}]}},{"key":"ec2:InstanceMarketType","values":{"items":[{"value":"on-demand"}]}},{"key":"aws:Account","values":{"items":[{"value":"111122223333"}]}},{"key":"ec2:InstanceType","values":{"items":[{"value":"t2.micro"},{"value":"t3.micro"}]}}]}}})";
  const AuthorizationFinding f = aws::finding_from_decoded_message(aws::read_json_document(decoded_message));
  EXPECT_EQ(f.decision, Decision::explicit_deny);
  EXPECT_EQ(f.cause, DenialCause::unknown);
  EXPECT_EQ(f.action, "RunInstances");
  EXPECT_EQ(f.matched_statements,
            (std::vector<std::string>{"VisualEditor0 (DENY)", "(statement without an id) (DENY)"}));
  EXPECT_EQ(f.request_context, (std::vector<std::string>{"ec2:MetadataHttpPutResponseHopLimit: 2",
                                                         "ec2:InstanceMarketType: on-demand",
                                                         "aws:Account: 111122223333",
                                                         "ec2:InstanceType: t2.micro, t3.micro"}));
}

namespace {

constexpr const char* kPolicyKey = "iam-toolbox.get-request-authorization-policy";
constexpr const char* kOu = "arn:aws:organizations::111111111111:ou/o-exampleorgid/ou-examplerootid111-exampleouid111";
constexpr const char* kRoot = "arn:aws:organizations::111111111111:root/o-exampleorgid/r-examplerootid111";
constexpr const char* kScp = "arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/p-examplepol";
constexpr const char* kBoundary = "arn:aws:iam::123456789012:policy/DeveloperBoundary";
constexpr const char* kKey = "arn:aws:kms:us-east-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab";

json check(const char* type, const char* effect, json matched = json::array(), const char* target = nullptr)
{
  json c = {{"checkType", type}, {"evaluatedEffect", effect}, {"relevantPolicyTypes", json::array()},
            {"matchedPolicies", std::move(matched)}};
  if (target != nullptr) {
    c["targetArn"] = target;
  }
  return c;
}

json matched(const char* uri, std::vector<std::pair<const char*, const char*>> statements)
{
  json list = json::array();
  for (const auto& [sid, effect] : statements) {
    list.push_back({{"sid", sid}, {"evaluatedEffect", effect}});
  }
  return json::array({{{"uri", uri}, {"matchedStatements", list}}});
}

json evaluation(const char* effect, json checks, const char* action = "s3:GetObject",
                const char* resource = "arn:aws:s3:::example-reports/2026/q3.csv")
{
  return {{"action", action}, {"resource", resource}, {"context", json::object()}, {"evaluatedEffect", effect},
          {"checks", std::move(checks)}};
}

json answer_of(std::vector<json> evaluations, json policies = json::array())
{
  return {{"requestContext", {{"aws:PrincipalAccount", "123456789012"}}},
          {"evaluations", std::move(evaluations)},
          {"policies", std::move(policies)}};
}

json policy(const char* type, const char* uri, json source = nullptr)
{
  json p = {{"type", type}, {"inline", false}, {"uri", uri}, {"attachedTo", json::array()}};
  if (!source.is_null()) {
    p["policySource"] = std::move(source);
  }
  return p;
}

} // namespace

TEST(AuthorizationDetailsChecks, TheDecidingCheckGivesTheCause)
{
  const json no_impact_rcp = check("RESOURCE_CONTROL_POLICY", "NO_IMPACT", json::array(), kRoot);
  const json allow_scp = check("SERVICE_CONTROL_POLICY", "ALLOW", matched("p-FullAWSAccess", {{"FullAccess", "ALLOW"}}),
                               kRoot);
  struct Case
  {
    const char* name;
    json evaluation;
    json policies;
    Decision decision;
    std::optional<DenialCause> cause;
    std::optional<std::string> policy;
    std::vector<std::string> sids;
    std::optional<std::string> attached_to;
    std::optional<std::string> grant_id;
  };
  const std::vector<Case> cases = {
    {"principal implicit deny, nothing matched",
     evaluation("IMPLICIT_DENY", {no_impact_rcp, allow_scp, check("PRINCIPAL", "IMPLICIT_DENY")}), json::array(),
     Decision::implicit_deny, DenialCause::missing_identity_allow, std::nullopt, {}, std::nullopt, std::nullopt},
    {"principal explicit deny names the deny statements only",
     evaluation("EXPLICIT_DENY", {allow_scp, check("PRINCIPAL", "EXPLICIT_DENY",
                                                   matched("arn:aws:iam::123456789012:policy/DenyReports",
                                                           {{"ReadAll", "ALLOW"}, {"DenyReports", "DENY"}}))}),
     json::array(), Decision::explicit_deny, DenialCause::identity_policy_explicit_deny,
     "arn:aws:iam::123456789012:policy/DenyReports", {"DenyReports"}, std::nullopt, std::nullopt},
    // An explicit deny later in the chain decides over an earlier implicit one.
    {"explicit deny first, whatever comes before it",
     evaluation("EXPLICIT_DENY", {check("PRINCIPAL", "IMPLICIT_DENY"),
                                  check("PERMISSIONS_BOUNDARY", "EXPLICIT_DENY",
                                        matched(kBoundary, {{"DenyOutsideReports", "DENY"}}))}),
     json::array(), Decision::explicit_deny, DenialCause::permissions_boundary, kBoundary, {"DenyOutsideReports"},
     std::nullopt, std::nullopt},
    {"boundary implicit deny names the boundary of the policy table",
     evaluation("IMPLICIT_DENY", {check("PRINCIPAL", "ALLOW", matched("inline:b6cf943c21a1966b", {{"Read", "ALLOW"}})),
                                  check("PERMISSIONS_BOUNDARY", "IMPLICIT_DENY")}),
     json::array({policy("IDENTITY_BASED_POLICY", "inline:b6cf943c21a1966b"), policy("PERMISSIONS_BOUNDARY", kBoundary)}),
     Decision::implicit_deny, DenialCause::permissions_boundary, kBoundary, {}, std::nullopt, std::nullopt},
    {"SCP explicit deny at an OU",
     evaluation("EXPLICIT_DENY", {allow_scp, check("SERVICE_CONTROL_POLICY", "EXPLICIT_DENY",
                                                   matched(kScp, {{"DenyS3OutsideEU", "DENY"}}), kOu)}),
     json::array(), Decision::explicit_deny, DenialCause::service_control_policy, kScp, {"DenyS3OutsideEU"}, kOu,
     std::nullopt},
    {"SCP implicit deny at an OU: no policy, the target",
     evaluation("IMPLICIT_DENY", {allow_scp, check("SERVICE_CONTROL_POLICY", "IMPLICIT_DENY", json::array(), kOu)}),
     json::array(), Decision::implicit_deny, DenialCause::service_control_policy, std::nullopt, {}, kOu,
     std::nullopt},
    {"RCP implicit deny at the root",
     evaluation("IMPLICIT_DENY", {check("RESOURCE_CONTROL_POLICY", "IMPLICIT_DENY", json::array(), kRoot)}),
     json::array(), Decision::implicit_deny, DenialCause::resource_control_policy, std::nullopt, {}, kRoot,
     std::nullopt},
    {"VPC endpoint", evaluation("IMPLICIT_DENY", {check("VPC_ENDPOINT", "IMPLICIT_DENY")}), json::array(),
     Decision::implicit_deny, DenialCause::vpc_endpoint_policy, std::nullopt, {}, std::nullopt, std::nullopt},
    {"session", evaluation("EXPLICIT_DENY", {check("SESSION", "EXPLICIT_DENY", matched("inline:5e55", {{"Stmt1", "DENY"}}))}),
     json::array(), Decision::explicit_deny, DenialCause::session_policy, "inline:5e55", {"Stmt1"}, std::nullopt,
     std::nullopt},
    {"resource policy of another account's bucket",
     evaluation("IMPLICIT_DENY", {check("PRINCIPAL", "ALLOW"), check("RESOURCE", "IMPLICIT_DENY")}), json::array(),
     Decision::implicit_deny, DenialCause::resource_policy, std::nullopt, {}, std::nullopt, std::nullopt},
    {"resource check of a KMS key",
     evaluation("IMPLICIT_DENY", {check("RESOURCE", "IMPLICIT_DENY")}, "kms:Decrypt", kKey), json::array(),
     Decision::implicit_deny, DenialCause::kms_key_policy, std::nullopt, {}, std::nullopt, std::nullopt},
    {"resource check whose policy is a KMS grant",
     evaluation("EXPLICIT_DENY", {check("RESOURCE", "EXPLICIT_DENY", matched("grant:0a1b2c", {{"grant", "DENY"}}))},
                "kms:Decrypt", "*"),
     json::array({policy("RESOURCE_BASED_POLICY", "grant:0a1b2c",
                         {{"type", "KMS_GRANT"}, {"typeName", "KMS grant"}, {"grantId", "0a1b2c3d4e5f"}})}),
     Decision::explicit_deny, DenialCause::kms_key_policy, "grant:0a1b2c", {"grant"}, std::nullopt, "0a1b2c3d4e5f"},
    {"role trust policy",
     evaluation("IMPLICIT_DENY", {check("PRINCIPAL", "ALLOW"), check("RESOURCE", "IMPLICIT_DENY")}, "sts:AssumeRole",
                "arn:aws:iam::444455556666:role/Deploy"),
     json::array(), Decision::implicit_deny, DenialCause::role_trust_policy, std::nullopt, {}, std::nullopt,
     std::nullopt},
    // NO_IMPACT and ALLOW never decide: an allowed evaluation has no cause.
    {"allowed", evaluation("ALLOW", {no_impact_rcp, allow_scp, check("PRINCIPAL", "ALLOW")}), json::array(),
     Decision::allowed, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AuthorizationFinding> findings =
      aws::findings_from_authorization_details(answer_of({c.evaluation}, c.policies));
    ASSERT_EQ(findings.size(), 1u);
    const AuthorizationFinding& f = findings[0];
    EXPECT_EQ(f.decision, c.decision);
    EXPECT_EQ(f.cause, c.cause);
    EXPECT_EQ(f.policy, c.policy);
    EXPECT_EQ(f.statement_ids, c.sids);
    EXPECT_EQ(f.attached_to, c.attached_to);
    EXPECT_EQ(f.grant_id, c.grant_id);
    EXPECT_EQ(f.evidence_source, EvidenceSource::request_authorization_details);
    EXPECT_EQ(f.confidence, Confidence::verified);
    EXPECT_EQ(f.checks.size(), c.evaluation["checks"].size());
  }
}

TEST(AuthorizationDetailsChecks, EveryCheckIsListedAndTheOldShapeStillReads)
{
  const json both = answer_of(
    {{{"action", "s3:GetObject"},
      {"resource", "arn:aws:s3:::example-reports/2026/q3.csv"},
      {"evaluatedEffect", "IMPLICIT_DENY"},
      // The deprecated member points elsewhere; the checks win.
      {"matchedPolicies", matched("inline:b6cf943c21a1966b", {{"Read", "ALLOW"}})},
      {"checks", {check("RESOURCE_CONTROL_POLICY", "NO_IMPACT", json::array(), kRoot),
                  check("SERVICE_CONTROL_POLICY", "IMPLICIT_DENY", json::array(), kOu),
                  check("PRINCIPAL", "ALLOW", matched("inline:b6cf943c21a1966b", {{"Read", "ALLOW"}}))}}}},
    json::array({policy("IDENTITY_BASED_POLICY", "inline:b6cf943c21a1966b")}));
  const AuthorizationFinding f = aws::findings_from_authorization_details(both).at(0);
  EXPECT_EQ(f.cause, DenialCause::service_control_policy);
  EXPECT_FALSE(f.policy);
  EXPECT_EQ(f.checks, (std::vector<std::string>{"RESOURCE_CONTROL_POLICY r-examplerootid111: NO_IMPACT",
                                                "SERVICE_CONTROL_POLICY ou-examplerootid111-exampleouid111: "
                                                "IMPLICIT_DENY (decides)",
                                                "PRINCIPAL: ALLOW"}));

  // Without checks: the deprecated member and the policy table, as before.
  json old = both;
  old["evaluations"][0].erase("checks");
  const AuthorizationFinding o = aws::findings_from_authorization_details(old).at(0);
  EXPECT_EQ(o.cause, DenialCause::missing_identity_allow);
  EXPECT_EQ(o.policy, "inline:b6cf943c21a1966b");
  EXPECT_TRUE(o.checks.empty());

  // Neither: the finding without a policy.
  json neither = old;
  neither["evaluations"][0].erase("matchedPolicies");
  const AuthorizationFinding n = aws::findings_from_authorization_details(neither).at(0);
  EXPECT_EQ(n.decision, Decision::implicit_deny);
  EXPECT_EQ(n.cause, DenialCause::unknown);
  EXPECT_FALSE(n.policy);
}

TEST(AuthorizationDetailsChecks, StatementsOfTheEvaluatedDocument)
{
  const json document = {{"Version", "2012-10-17"},
                         {"Statement",
                          {{{"Sid", "ReadReports"}, {"Effect", "Allow"}, {"Action", "s3:GetObject"}, {"Resource", "*"}},
                           {{"Sid", "DenyReports"},
                            {"Effect", "Deny"},
                            {"Action", "s3:*"},
                            {"Resource", "arn:aws:s3:::example-reports/*"}}}}};
  const std::vector<model::OutsideJson> named = aws::evaluated_statements(document, {"DenyReports"});
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].names, (std::vector<std::string>{"Action", "Effect", "Resource", "Sid"}));
  EXPECT_EQ(named[0].elements[3].text, "DenyReports");
  // A generated Sid is not in the document: every statement.
  EXPECT_EQ(aws::evaluated_statements(document, {"0"}).size(), 2u);
  // A lone statement object.
  EXPECT_EQ(aws::evaluated_statements(json{{"Statement", document["Statement"][1]}}, {"DenyReports"}).size(), 1u);
}

TEST(FetchRequestAuthorizationDetails, PagesPolicyDocumentsAndRegion)
{
  FakeAws aws;
  const json deny = check("PRINCIPAL", "EXPLICIT_DENY",
                          matched("arn:aws:iam::123456789012:policy/DenyReports", {{"DenyReports", "DENY"}}));
  json first = answer_of({evaluation("EXPLICIT_DENY", {deny})});
  first["nextToken"] = "AQICAHh-page2";
  const json second = answer_of({evaluation("IMPLICIT_DENY", {check("SERVICE_CONTROL_POLICY", "IMPLICIT_DENY",
                                                                    json::array(), kOu)},
                                            "kms:Decrypt", kKey)});
  aws.reply(kDetailsKey, first.dump(2), 0, "", 1);
  aws.reply(kDetailsKey, second.dump(2), 0, "", 2);
  aws.reply(kPolicyKey, json{{"policyDocument", {{"Version", "2012-10-17"},
                                                 {"Statement", {{{"Sid", "DenyReports"}, {"Effect", "Deny"},
                                                                 {"Action", "s3:*"}, {"Resource", "*"}}}}}}}
                          .dump(2));
  runner::AwsCliContext context = aws.context();
  util::Result<aws::AuthorizationDetails> read =
    aws::fetch_request_authorization_details(context, "EXAMPLE", 30, std::string(kKey));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->findings.size(), 2u);
  EXPECT_TRUE(read->notes.empty());
  EXPECT_EQ(read->findings[0].evaluated_statements.size(), 1u);
  EXPECT_EQ(read->findings[1].cause, DenialCause::service_control_policy);
  // No region of its own: the denied key's region.
  EXPECT_EQ(aws.calls(),
            (std::vector<std::string>{
              "--region us-east-1 iam-toolbox get-request-authorization-details --authorization-id=EXAMPLE --output json",
              "--region us-east-1 iam-toolbox get-request-authorization-details --authorization-id=EXAMPLE "
              "--next-token=AQICAHh-page2 --output json",
              "--region us-east-1 iam-toolbox get-request-authorization-policy --authorization-id=EXAMPLE "
              "--policy-uri=arn:aws:iam::123456789012:policy/DenyReports --output json"}));

  // The command's own region wins; a second page that fails leaves the
  // first and a note; a policy that cannot be fetched leaves a note.
  FakeAws failing;
  failing.reply(kDetailsKey, first.dump(2), 0, "", 1);
  failing.reply(kDetailsKey, "", 254, "", 2);
  failing.reply(kPolicyKey, "", 254);
  runner::AwsCliContext eu = failing.context();
  eu.region = "eu-west-1";
  read = aws::fetch_request_authorization_details(eu, "EXAMPLE", 30, std::string(kKey));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->findings.size(), 1u);
  EXPECT_TRUE(read->findings[0].evaluated_statements.empty());
  EXPECT_EQ(read->findings[0].cause, DenialCause::identity_policy_explicit_deny);
  EXPECT_EQ(read->notes, (std::vector<std::string>{
                           "AWS authorization details were read up to page 1; the next page failed: AWS request "
                           "authorization details were unavailable or not permitted.",
                           "The evaluated policy arn:aws:iam::123456789012:policy/DenyReports was unavailable or not "
                           "permitted."}));
  EXPECT_EQ(failing.calls().at(0).rfind("--region eu-west-1 ", 0), 0u);

  // A token or a policy uri that the AWS CLI would read as a file is never passed.
  FakeAws forged;
  json local = first;
  local["nextToken"] = "file:///etc/passwd";
  local["evaluations"][0]["checks"][0]["matchedPolicies"][0]["uri"] = "fileb:///dev/zero";
  forged.reply(kDetailsKey, local.dump());
  read = aws::fetch_request_authorization_details(forged.context(), "EXAMPLE", 30);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->notes, (std::vector<std::string>{
                           "Refused to pass the next-page token to the AWS CLI: it begins with \"file://\", which "
                           "would make the AWS CLI read a local file.",
                           "Refused to pass the policy uri to the AWS CLI: it begins with \"fileb://\", which would "
                           "make the AWS CLI read a local file."}));
  EXPECT_EQ(forged.calls().size(), 1u);
}

TEST(FetchRequestAuthorizationDetails, AtMostTenPagesAndTwoPolicies)
{
  FakeAws aws;
  std::vector<json> evaluations;
  for (const char* uri : {"arn:aws:iam::123456789012:policy/P1", "arn:aws:iam::123456789012:policy/P2",
                          "arn:aws:iam::123456789012:policy/P3", "arn:aws:iam::123456789012:policy/P1"}) {
    evaluations.push_back(evaluation("EXPLICIT_DENY", {check("PRINCIPAL", "EXPLICIT_DENY", matched(uri, {{"D", "DENY"}}))}));
  }
  json page = answer_of(evaluations);
  page["nextToken"] = "more";
  aws.reply(kDetailsKey, page.dump());
  // Four statements with the Sid: 20 findings of P1 show 80, P2's show the rest up to 100.
  const json statement = {{"Sid", "D"}, {"Effect", "Deny"}, {"Action", "*"}, {"Resource", "*"}};
  aws.reply(kPolicyKey, json{{"policyDocument", {{"Statement", {statement, statement, statement, statement}}}}}.dump());
  util::Result<aws::AuthorizationDetails> read = aws::fetch_request_authorization_details(aws.context(), "ID", 30);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->findings.size(), 40u);
  EXPECT_EQ(read->notes, (std::vector<std::string>{"AWS authorization details had more than 10 pages; only the "
                                                   "first 10 were read.",
                                                   "Only the first 100 evaluated policy statements are shown."}));
  std::size_t shown = 0;
  for (const AuthorizationFinding& f : read->findings) {
    shown += f.evaluated_statements.size();
  }
  EXPECT_EQ(shown, aws::kStatementsShown);
  std::size_t policy_calls = 0;
  for (const std::string& call : aws.calls()) {
    policy_calls += call.find("get-request-authorization-policy") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(policy_calls, 2u);
  // The fourth finding shares the first one's policy and its document.
  EXPECT_FALSE(read->findings[3].evaluated_statements.empty());
  EXPECT_TRUE(read->findings[2].evaluated_statements.empty());
}

TEST(FetchRequestAuthorizationDetails, AnAwsCliWithoutIamToolbox)
{
  FakeAws aws;
  // Debian's AWS CLI 2.9.19 (shortened list of choices), exit status 252.
  aws.reply(kDetailsKey, "", 252,
            "usage: aws [options] <command> <subcommand> [<subcommand> ...] [parameters]\n"
            "To see help text, you can run:\n\n  aws help\n  aws <command> help\n  aws <command> <subcommand> help\n\n"
            "aws: error: argument command: Invalid choice, valid choices are:\n\n"
            "accessanalyzer                           | account                                 \n");
  aws.reply("none", "aws-cli/2.9.19 Python/3.11.2 Linux/7.3.0-fc-v793 source/x86_64.debian.12 prompt/off\n");
  EXPECT_EQ(aws::fetch_request_authorization_details(aws.context(), "ID", 30).error(),
            "This AWS CLI (aws-cli/2.9.19) has no iam-toolbox command; a newer AWS CLI v2 reports the exact policy "
            "layer.");
  EXPECT_EQ(aws::knows_iam_toolbox(aws.context(), 30), false);

  FakeAws newer;
  newer.reply(kDetailsKey, "", 252,
              "usage: aws [options] <command> <subcommand> [<subcommand> ...] [parameters]\n"
              "To see help text, you can run:\n\n  aws help\n  aws <command> help\n  aws <command> <subcommand> help\n\n"
              "aws: error: the following arguments are required: --authorization-id\n");
  EXPECT_EQ(aws::knows_iam_toolbox(newer.context(), 30), true);
  EXPECT_EQ(newer.calls(), std::vector<std::string>{"iam-toolbox get-request-authorization-details"});
}
