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
