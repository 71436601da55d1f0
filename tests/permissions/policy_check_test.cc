#include "permissions/policy_check.h"

#include "permissions/reference_client.h"
#include "permissions/reference_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace permissions {
namespace {

using model::CandidatePolicy;
using model::PolicyCheck;
using model::PolicyCheckStatus;
using model::Remediation;
using testing::fixture_path;
using testing::read_text_file;

const std::string unavailable_detail =
    "AWS Service Authorization Reference was unavailable; the candidate resource scope was not verified.";
const std::string identity_guidance = "Ask an administrator to allow the action in an identity-based policy.";
const std::string mismatch_guidance =
    "Confirm the intended resource with an administrator before changing policy; AWS does not support this action "
    "on the reported resource type.";
const std::string every_resource_guidance =
    "Confirm the intended resource with an administrator before changing policy; an Allow on Resource \"*\" would "
    "cover every resource of this action.";
const std::string unknown_action_guidance =
    "Confirm the intended action with an administrator before changing policy; the reported action is not one that "
    "AWS lists.";

Remediation candidate(const std::string& action, const std::string& resource)
{
  return {action, resource, identity_guidance, CandidatePolicy{"2012-10-17", {{"Allow", action, resource}}},
          std::nullopt};
}

// A cache over documents given as text, counting the fetches per service.
// A service of `unlisted` is one the reference answers it does not know.
struct FakeReference
{
  std::map<std::string, std::string> documents;
  std::map<std::string, int> fetches;
  std::vector<std::string> unlisted;

  ReferenceCache cache()
  {
    return ReferenceCache([this](const std::string& service) -> util::Result<ServiceReference> {
      ++fetches[service];
      if (std::find(unlisted.begin(), unlisted.end(), service) != unlisted.end()) {
        return util::fail(missing_service_error(service));
      }
      const auto found = documents.find(service);
      if (found == documents.end()) {
        return util::fail("Could not retrieve AWS Service Authorization Reference: Couldn't connect to server");
      }
      return *read_service_reference(found->second);
    });
  }
};

FakeReference real_documents()
{
  FakeReference reference;
  for (const char* service : {"s3", "ec2", "kms", "iam"}) {
    reference.documents[service] =
        read_text_file(fixture_path(std::string("site/ok/v1/") + service + "/" + service + ".json"));
  }
  return reference;
}

TEST(CandidatePolicyCheck, VerdictsAndTheirSentences)
{
  struct Case
  {
    const char* action;
    const char* resource;
    PolicyCheck expected;
    std::string guidance = identity_guidance;
  };
  const auto valid = PolicyCheckStatus::valid;
  const auto invalid = PolicyCheckStatus::invalid;
  const auto unavailable = PolicyCheckStatus::unavailable;
  const Case cases[] = {
      // Every resource, where the action can be scoped to one: more than was denied.
      {"s3:GetObject",
       "*",
       {invalid,
        "AWS supports resource types object; Resource \"*\" would allow the action on every one of them. No "
        "candidate policy was generated.",
        {"object"}},
       every_resource_guidance},
      {"s3:GetObject",
       "arn:aws:s3:::my-bucket/report.csv",
       {valid, "The reported resource matches AWS resource type object.", {"object"}}},
      {"s3:getobject",
       "arn:aws:s3:::my-bucket/report.csv",
       {valid, "The reported resource matches AWS resource type object.", {"object"}}},
      {"S3:GetObject",
       "arn:aws:s3:::my-bucket",
       {invalid,
        "The reported resource does not match the AWS resource types supported by this action: object. No candidate "
        "policy was generated.",
        {"object"}},
       mismatch_guidance},
      {"s3:ListAllMyBuckets",
       "*",
       {valid, "AWS lists this action without resource-level permissions; Resource \"*\" is required.", {}}},
      {"s3:ListAllMyBuckets",
       "arn:aws:s3:::my-bucket",
       {invalid,
        "AWS lists this action without resource-level permissions, so the reported ARN cannot scope an Allow; "
        "Resource \"*\" is required.",
        {}},
       mismatch_guidance},
      {"ec2:RunInstances",
       "arn:aws:ec2:us-east-1:123456789012:instance/*",
       {valid,
        "The reported resource matches AWS resource type image or instance or key-pair or launch-template or "
        "network-interface or placement-group or security-group or snapshot or subnet or volume.",
        {"image", "instance", "key-pair", "launch-template", "network-interface", "placement-group", "security-group",
         "snapshot", "subnet", "volume"}}},
      {"kms:Decrypt",
       "arn:aws:kms:us-east-1:111122223333:key/1234abcd-12ab-34cd-56ef-1234567890ab",
       {valid, "The reported resource matches AWS resource type key.", {"key"}}},
      {"iam:PassRole",
       "arn:aws:iam::123456789012:role/service-role/deploy",
       {valid, "The reported resource matches AWS resource type role.", {"role"}}},
      // The reference answered: an action it does not list is no candidate.
      {"s3:GetObjectAttributes2",
       "arn:aws:s3:::my-bucket/report.csv",
       {invalid,
        "The Service Authorization Reference does not list s3:GetObjectAttributes2 among the actions of s3. No "
        "candidate policy was generated.",
        {}},
       unknown_action_guidance},
      {"s3:GetObjectAttributes2",
       "*",
       {invalid,
        "The Service Authorization Reference does not list s3:GetObjectAttributes2 among the actions of s3. No "
        "candidate policy was generated.",
        {}},
       unknown_action_guidance},
      {"nosuchservice:GetObject",
       "*",
       {invalid, "The Service Authorization Reference lists no service nosuchservice. No candidate policy was generated.",
        {}},
       unknown_action_guidance},
      // Only a reference that cannot be read leaves a candidate unverified, "*" too.
      {"sqs:SendMessage", "*", {unavailable, unavailable_detail, {}}},
      {"sqs:SendMessage", "arn:aws:sqs:us-east-1:123456789012:queue", {unavailable, unavailable_detail, {}}},
  };
  FakeReference reference = real_documents();
  reference.unlisted = {"nosuchservice"};
  ReferenceCache cache = reference.cache();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on " + c.resource);
    std::vector<Remediation> list = {candidate(c.action, c.resource)};
    check_candidate_policies(list, cache);
    EXPECT_EQ(list[0].policy_validation, c.expected);
    if (c.expected.status == invalid) {
      EXPECT_FALSE(list[0].candidate_policy);
    } else {
      EXPECT_EQ(list[0].candidate_policy, candidate(c.action, c.resource).candidate_policy);
    }
    EXPECT_EQ(list[0].guidance, c.guidance);
  }
}

// Such candidates are never proposed; one that reaches the check anyway is
// withdrawn for what it is, not called unverified.
TEST(CandidatePolicyCheck, ActionsThatAreNotOneActionAreWithdrawnUnasked)
{
  FakeReference reference = real_documents();
  ReferenceCache cache = reference.cache();
  std::vector<Remediation> list = {candidate("s3:Get*", "*"), candidate("iam:*", "*"), candidate("GetObject", "*"),
                                   candidate("s3:", "*"), candidate("s_3:GetObject", "*")};
  check_candidate_policies(list, cache);
  for (const Remediation& entry : list) {
    SCOPED_TRACE(*entry.action);
    EXPECT_EQ(entry.policy_validation,
              (PolicyCheck{PolicyCheckStatus::invalid,
                           "The candidate action is not one IAM action, so it was not looked up. No candidate policy "
                           "was generated.",
                           {}}));
    EXPECT_FALSE(entry.candidate_policy);
    EXPECT_EQ(entry.guidance, unknown_action_guidance);
  }
  EXPECT_TRUE(reference.fetches.empty());
}

TEST(CandidatePolicyCheck, OnlyRemediationsWithACandidateAreChecked)
{
  FakeReference reference = real_documents();
  ReferenceCache cache = reference.cache();
  Remediation no_candidate = candidate("s3:GetObject", "arn:aws:s3:::my-bucket");
  no_candidate.candidate_policy.reset();
  no_candidate.guidance = "Ask the administrator of the service control policy to allow the action.";
  Remediation no_resource = candidate("s3:GetObject", "arn:aws:s3:::my-bucket");
  no_resource.resource.reset();
  std::vector<Remediation> list = {no_candidate, no_resource};
  const std::vector<Remediation> before = list;
  check_candidate_policies(list, cache);
  EXPECT_EQ(list, before);
  EXPECT_TRUE(reference.fetches.empty());

  // The verdict belongs to the remediation whose candidate it judges, even
  // when an earlier one names the same action and resource.
  list.push_back(candidate("s3:GetObject", "arn:aws:s3:::my-bucket"));
  check_candidate_policies(list, cache);
  EXPECT_EQ(list[0], before[0]);
  EXPECT_FALSE(list[2].candidate_policy);
  EXPECT_EQ(list[2].guidance, mismatch_guidance);
  ASSERT_TRUE(list[2].policy_validation);
  EXPECT_EQ(list[2].policy_validation->status, PolicyCheckStatus::invalid);
}

TEST(CandidatePolicyCheck, ReadsTheFormatsOfEveryListedResourceType)
{
  FakeReference reference;
  reference.documents["s3"] = R"({"Name": "s3", "Actions": [
      {"Name": "GetObject", "Resources": [{"Name": "object"}, {"Name": "bucket"}, {"Name": "object"}]},
      {"Name": "GetBucketTagging", "Resources": [{"Name": "bucket"}]},
      {"Name": "PutObject", "Resources": [{"Name": "objects"}]}],
    "Resources": [
      {"Name": "object", "ARNFormats": ["arn:${Partition}:s3-outposts:${Region}:${Account}:outpost/${OutpostId}"]},
      {"Name": "object", "ARNFormats": ["arn:${Partition}:s3:::${BucketName", "arn:${Partition}:s3:::${BucketName}/${ObjectName}"]},
      {"Name": "bucket", "ARNFormats": ["arn:${Partition}:s3:::${BucketName"]},
      {"Name": "AKIAIOSFODNN7EXAMPLE", "ARNFormats": []}]})";
  ReferenceCache cache = reference.cache();
  std::vector<Remediation> list = {
      candidate("s3:GetObject",
                "arn:aws:s3:::b/k"), // matched by the second type of that name, after a malformed format
      candidate("s3:GetBucketTagging", "arn:aws:s3:::b"), // its one format is malformed
      candidate("s3:PutObject", "arn:aws:s3:::b/k"),      // its type is not described
  };
  check_candidate_policies(list, cache);
  EXPECT_EQ(list[0].policy_validation, (PolicyCheck{PolicyCheckStatus::valid,
                                                    "The reported resource matches AWS resource type bucket or object.",
                                                    {"bucket", "object"}}));
  EXPECT_EQ(list[1].policy_validation->status, PolicyCheckStatus::invalid);
  EXPECT_EQ(list[2].policy_validation->status, PolicyCheckStatus::invalid);
  EXPECT_EQ(reference.fetches["s3"], 1);

  // Texts from the reference are masked like every outside text.
  reference.documents["sns"] =
      R"({"Name": "sns", "Actions": [{"Name": "Publish", "Resources": [{"Name": "AKIAIOSFODNN7EXAMPLE"}]}]})";
  std::vector<Remediation> masked = {candidate("sns:Publish", "*")};
  check_candidate_policies(masked, cache);
  EXPECT_EQ(masked[0].policy_validation,
            (PolicyCheck{PolicyCheckStatus::invalid,
                         "AWS supports resource types [REDACTED_ACCESS_KEY]; Resource \"*\" would allow the action on "
                         "every one of them. No candidate policy was generated.",
                         {"[REDACTED_ACCESS_KEY]"}}));
}

TEST(CandidatePolicyCheck, FetchesEachServiceOnceAndKeepsFailures)
{
  FakeReference reference = real_documents();
  reference.documents.erase("s3");
  ReferenceCache cache = reference.cache();
  std::vector<Remediation> list = {candidate("s3:GetObject", "*"), candidate("ec2:StartInstances", "*"),
                                   candidate("s3:PutObject", "arn:aws:s3:::b/k"), candidate("EC2:StartInstances", "x"),
                                   candidate("s3:ListBucket", "arn:aws:s3:::b")};
  check_candidate_policies(list, cache);
  EXPECT_EQ(reference.fetches, (std::map<std::string, int>{{"ec2", 1}, {"s3", 1}}));
  for (std::size_t i : {0U, 2U, 4U}) {
    EXPECT_EQ(list[i].policy_validation->detail, unavailable_detail);
    EXPECT_TRUE(list[i].candidate_policy);
  }
  EXPECT_EQ(list[1].policy_validation->status, PolicyCheckStatus::invalid); // "*" for a scoped action
  EXPECT_EQ(list[3].policy_validation->status, PolicyCheckStatus::invalid);
}

class CandidatePolicyCheckOverHttps : public testing::ReferenceServerTest
{
};

TEST_F(CandidatePolicyCheckOverHttps, ChecksAgainstTheEndpointOncePerService)
{
  std::vector<Remediation> list = {candidate("s3:GetObject", "arn:aws:s3:::my-bucket/report.csv"),
                                   candidate("s3:GetObject", "arn:aws:s3:::my-bucket"),
                                   candidate("kms:Decrypt", "arn:aws:kms:us-east-1:111122223333:key/k")};
  check_candidate_policies(list, std::chrono::seconds(2));
  EXPECT_EQ(list[0].policy_validation->status, PolicyCheckStatus::valid);
  EXPECT_EQ(list[1].policy_validation->status, PolicyCheckStatus::invalid);
  EXPECT_EQ(list[2].policy_validation->status, PolicyCheckStatus::valid);
  EXPECT_EQ(server().new_requests(),
            (std::vector<std::string>{"https GET /ok/v1/service-list.json", "https GET /ok/v1/s3/s3.json",
                                      "https GET /ok/v1/service-list.json", "https GET /ok/v1/kms/kms.json"}));

  // An endpoint that fails is asked once per service, and nothing is withdrawn.
  env.set("DENISCOPE_REFERENCE_URL", server().base("status-503"));
  std::vector<Remediation> failing = {candidate("s3:GetObject", "arn:aws:s3:::my-bucket"),
                                      candidate("s3:ListBucket", "arn:aws:s3:::my-bucket/x"),
                                      candidate("kms:Decrypt", "arn:aws:kms:us-east-1:111122223333:alias/x")};
  check_candidate_policies(failing, std::chrono::seconds(2));
  for (const Remediation& entry : failing) {
    EXPECT_EQ(entry.policy_validation, (PolicyCheck{PolicyCheckStatus::unavailable, unavailable_detail, {}}));
    EXPECT_TRUE(entry.candidate_policy);
  }
  EXPECT_EQ(server().new_requests().size(), 2U);

  std::vector<Remediation> none = {};
  check_candidate_policies(none, std::chrono::seconds(2));
  EXPECT_TRUE(server().new_requests().empty());
}

} // namespace
} // namespace permissions
