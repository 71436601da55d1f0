#include "aws/evidence.h"
#include "model/arn.h"

#include <gtest/gtest.h>

using aws::collect_authorization_evidence;
using aws::ParsedError;
using model::AuthorizationFinding;
using model::Confidence;
using model::Decision;
using model::DenialCause;
using model::EvidenceSource;

namespace {

// Answers from a script; records which calls were made.
class ScriptedCalls : public aws::FollowUpCalls
{
public:
  std::vector<std::string> calls;
  util::Result<aws::AuthorizationDetails> details = util::fail("details failed");
  util::Result<AuthorizationFinding> decoded = util::fail("decode failed");
  util::Result<AuthorizationFinding> simulated = util::fail("simulation failed");

  util::Result<aws::AuthorizationDetails> request_authorization_details(const std::string&,
                                                                        const std::optional<std::string>&) override
  {
    calls.push_back("details");
    return details;
  }
  util::Result<AuthorizationFinding> decode_authorization_message(const std::string&) override
  {
    calls.push_back("decode");
    return decoded;
  }
  util::Result<AuthorizationFinding> simulate_denied_request(const model::CallerIdentity&, const std::string& action,
                                                             const std::string& resource) override
  {
    calls.push_back("simulate " + action + " " + resource);
    return simulated;
  }
};

AuthorizationFinding verified(EvidenceSource source)
{
  AuthorizationFinding f;
  f.decision = Decision::explicit_deny;
  f.evidence_source = source;
  f.confidence = Confidence::verified;
  return f;
}

ParsedError denial()
{
  ParsedError p;
  p.code = "AccessDenied";
  p.message = "User: x is not authorized to perform: s3:GetObject on resource: arn:aws:s3:::b/k";
  p.action = "s3:GetObject";
  p.service = "s3";
  p.resource = "arn:aws:s3:::b/k";
  return p;
}

const auto kCaller = model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/Admin/alice");

} // namespace

TEST(CollectAuthorizationEvidence, PrefersWhatAwsEvaluated)
{
  ScriptedCalls calls;
  ParsedError p = denial();
  p.authorization_id = "ID";
  p.encoded_message = "ENC";
  calls.decoded = verified(EvidenceSource::decoded_authorization_message);
  const aws::Evidence evidence = collect_authorization_evidence({}, p, kCaller, &calls);
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"details", "decode"}));
  ASSERT_EQ(evidence.findings.size(), 1u);
  EXPECT_EQ(evidence.findings[0].evidence_source, EvidenceSource::decoded_authorization_message);
  EXPECT_EQ(evidence.notes, std::vector<std::string>{"details failed"});
}

TEST(CollectAuthorizationEvidence, StatedCauseBeatsSimulation)
{
  ScriptedCalls calls;
  ParsedError p = denial();
  p.message += " with an explicit deny in a service control policy";
  p.reported_cause = DenialCause::service_control_policy;
  const aws::Evidence evidence = collect_authorization_evidence({}, p, kCaller, &calls);
  EXPECT_TRUE(calls.calls.empty());
  ASSERT_EQ(evidence.findings.size(), 1u);
  const AuthorizationFinding& f = evidence.findings[0];
  EXPECT_EQ(f.decision, Decision::explicit_deny);
  EXPECT_EQ(f.cause, DenialCause::service_control_policy);
  EXPECT_EQ(f.confidence, Confidence::reported);
  EXPECT_EQ(f.evidence_source, EvidenceSource::aws_error);
}

TEST(CollectAuthorizationEvidence, SimulatesThenFallsBack)
{
  ScriptedCalls calls;
  ParsedError p = denial();
  const aws::Evidence failed = collect_authorization_evidence({}, p, kCaller, &calls);
  EXPECT_EQ(calls.calls, std::vector<std::string>{"simulate s3:GetObject arn:aws:s3:::b/k"});
  EXPECT_EQ(failed.notes, std::vector<std::string>{"simulation failed"});
  ASSERT_EQ(failed.findings.size(), 1u);
  EXPECT_EQ(failed.findings[0].decision, Decision::unknown);
  EXPECT_EQ(failed.findings[0].cause, DenialCause::unknown);
  EXPECT_EQ(failed.findings[0].confidence, Confidence::incomplete);

  // No identity: nothing is tried and no note is left.
  calls.calls.clear();
  const aws::Evidence anonymous = collect_authorization_evidence({}, p, std::nullopt, &calls);
  EXPECT_TRUE(calls.calls.empty());
  EXPECT_TRUE(anonymous.notes.empty());

  // Offline, the error text alone decides.
  const aws::Evidence offline = collect_authorization_evidence({}, p, kCaller, nullptr);
  ASSERT_EQ(offline.findings.size(), 1u);
  EXPECT_EQ(offline.findings[0].confidence, Confidence::incomplete);
}

TEST(CollectAuthorizationEvidence, DecisionFromMessageWording)
{
  const std::pair<std::string, Decision> cases[] = {
    {"with an explicit deny in a resource-based policy", Decision::explicit_deny},
    {"because no resource-based policy allows the kms:Decrypt action", Decision::implicit_deny},
    {"denied by a Condition", Decision::unknown},
  };
  for (const auto& [message, decision] : cases) {
    SCOPED_TRACE(message);
    ParsedError p = denial();
    p.message = message;
    p.reported_cause = DenialCause::resource_policy;
    EXPECT_EQ(collect_authorization_evidence({}, p, std::nullopt, nullptr).findings.at(0).decision, decision);
  }
}

TEST(CollectAuthorizationEvidence, CompletesTheActionFromTheOperation)
{
  struct Case
  {
    std::string service;
    std::string operation;
    std::optional<std::string> action;
  };
  const Case cases[] = {
    {"kms", "Decrypt", "kms:Decrypt"},
    {"s3", "ListObjectsV2", "s3:ListBucket"},
    {"s3", "HeadObject", "s3:GetObject"},
    {"s3", "ListObjectVersions", "s3:ListBucketVersions"},
    {"s3", "UploadPart", "s3:PutObject"},
    {"s3", "GetObject", "s3:GetObject"},
    {"ec2", "RunInstances", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ParsedError p;
    p.code = "AccessDenied";
    p.message = "Access Denied";
    p.operation = c.operation;
    runner::AwsCliContext context;
    context.service = c.service;
    const aws::Evidence evidence = collect_authorization_evidence(context, p, std::nullopt, nullptr);
    EXPECT_EQ(evidence.action, c.action);
    ASSERT_EQ(evidence.findings.size(), c.action ? 1u : 0u);
    if (c.action) {
      EXPECT_EQ(evidence.findings[0].action, c.action);
    }
    // The parsed error is what the text said.
    EXPECT_FALSE(p.action);
  }
}

TEST(CollectAuthorizationEvidence, DecodedDenialTakesTheLayerTheTextNames)
{
  // EC2's usual text names no layer: the decoded finding keeps its unknown cause.
  ScriptedCalls calls;
  AuthorizationFinding decoded = verified(EvidenceSource::decoded_authorization_message);
  decoded.cause = DenialCause::unknown;
  calls.decoded = decoded;
  ParsedError plain;
  plain.code = "UnauthorizedOperation";
  plain.message = "You are not authorized to perform this operation. Encoded authorization failure message: ENC";
  plain.encoded_message = "ENC";
  EXPECT_EQ(collect_authorization_evidence({}, plain, kCaller, &calls).findings.at(0).cause, DenialCause::unknown);

  // A text that names the layer lends it to the decoded explicit deny.
  ParsedError scp = plain;
  scp.message = "User: arn:aws:iam::123456789012:user/u is not authorized to perform: ec2:RunInstances with an "
                "explicit deny in a service control policy. Encoded authorization failure message: ENC";
  scp.reported_cause = DenialCause::service_control_policy;
  const AuthorizationFinding f = collect_authorization_evidence({}, scp, kCaller, &calls).findings.at(0);
  EXPECT_EQ(f.cause, DenialCause::service_control_policy);
  EXPECT_EQ(f.evidence_source, EvidenceSource::decoded_authorization_message);
  EXPECT_EQ(f.confidence, Confidence::verified);
}

TEST(CollectAuthorizationEvidence, CompletesTheRequestFromTheCommandLine)
{
  ScriptedCalls calls;
  AuthorizationFinding simulated;
  simulated.decision = Decision::implicit_deny;
  simulated.cause = DenialCause::missing_identity_allow;
  simulated.evidence_source = EvidenceSource::policy_simulation;
  simulated.confidence = Confidence::simulated;
  calls.simulated = simulated;

  // S3's bare answer to a denied HEAD request.
  ParsedError p;
  p.code = "403";
  p.message = "Forbidden";
  p.operation = "HeadObject";
  const aws::InferredRequest inferred{"s3:GetObject", "arn:aws:s3:::example-reports/2026/q3.csv"};
  const aws::Evidence evidence = collect_authorization_evidence({}, p, kCaller, &calls, inferred);
  EXPECT_EQ(calls.calls, std::vector<std::string>{"simulate s3:GetObject arn:aws:s3:::example-reports/2026/q3.csv"});
  EXPECT_EQ(evidence.resource, "arn:aws:s3:::example-reports/2026/q3.csv");
  EXPECT_FALSE(p.action || p.resource);
  ASSERT_EQ(evidence.findings.size(), 1u);
  EXPECT_EQ(evidence.findings[0].evidence_source, EvidenceSource::policy_simulation);
  // Simulated, but of a request read from the command line.
  EXPECT_EQ(evidence.findings[0].confidence, Confidence::incomplete);

  // What the text names wins; the inferred resource goes only with the inferred action.
  ParsedError kms;
  kms.code = "AccessDenied";
  kms.message = "User: arn:aws:sts::123456789012:assumed-role/Admin/alice is not authorized to perform: kms:Decrypt";
  kms.action = "kms:Decrypt";
  calls.calls.clear();
  const aws::Evidence other = collect_authorization_evidence({}, kms, kCaller, &calls, inferred);
  EXPECT_TRUE(calls.calls.empty());
  EXPECT_EQ(other.action, "kms:Decrypt");
  EXPECT_FALSE(other.resource);
  ASSERT_EQ(other.findings.size(), 1u);
  EXPECT_EQ(other.findings[0].confidence, Confidence::incomplete);

  // A stated request keeps the simulation's own confidence.
  calls.calls.clear();
  ParsedError stated = denial();
  EXPECT_EQ(collect_authorization_evidence({}, stated, kCaller, &calls, inferred).findings.at(0).confidence,
            Confidence::simulated);
}
