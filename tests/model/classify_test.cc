#include "model/classify.h"

#include <gtest/gtest.h>

using model::DenialCause;
using model::FailureKind;

// The messages below are real texts, as printed; where they come from is
// noted beside each group.

TEST(ClassifyFailure, AppliesRulesInOrder)
{
  struct Case
  {
    std::string code;
    std::string message;
    FailureKind kind;
  };
  const Case cases[] = {
    {"AccessDeniedException", "anything", FailureKind::authorization},
    {"AccessDenied", "Unable to locate credentials", FailureKind::authentication},
    {"AccessDenied", "You must specify a region", FailureKind::authorization},
    {"UnknownError", "Could not connect to the endpoint URL", FailureKind::network},
    {"UnknownError", "you must specify a region", FailureKind::other},
    {"com.amazon.coral#ExpiredToken", "m", FailureKind::authentication},
    {"NoSuchBucket", "m", FailureKind::resource_not_found},
    {"NoSuchBucketPolicy", "m", FailureKind::other},
    {"NoSuchBucket", "could not connect to the endpoint", FailureKind::network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.message);
    EXPECT_EQ(model::classify_failure(c.code, c.message), c.kind);
  }
}

TEST(ClassifyFailure, ReadsTheSdksCodesAndTexts)
{
  struct Case
  {
    std::string code;
    std::string message;
    FailureKind kind;
  };
  const Case cases[] = {
    // Throttling. aws-cli output quoted in vectordotdev/vector#12790,
    // awslabs/aws-orbit-workbench#1182 and nccgroup/Scout2#205; the Java SDK v1
    // text in Netflix/SimianArmy#173; the JavaScript SDK v2 one in
    // aws/aws-sdk-js#412.
    {"Throttling", "Rate exceeded", FailureKind::throttling},
    {"ThrottlingException", "Rate exceeded", FailureKind::throttling},
    {"UnknownError",
     "com.amazonaws.AmazonServiceException: Rate exceeded (Service: AmazonCloudWatch; Status Code: 400; Error Code: "
     "Throttling; Request ID: c7248d1f-c116-11e4-a9a1-7fc9f8d26e2c)",
     FailureKind::throttling},
    {"UnknownError", "Throttling: Rate exceeded", FailureKind::throttling},
    {"SlowDown", "Please reduce your request rate.", FailureKind::throttling},
    {"TooManyRequestsException", "Rate Exceeded.", FailureKind::throttling},
    {"RequestLimitExceeded", "Request limit exceeded.", FailureKind::throttling},
    {"ProvisionedThroughputExceededException", "m", FailureKind::throttling},
    {"ThrottledException", "m", FailureKind::throttling},
    {"RequestThrottled", "m", FailureKind::throttling},
    // Quotas are not rates.
    {"LimitExceededException", "m", FailureKind::other},

    // Credentials. Go SDK v1 (aws/aws-sdk-go#1619, via Terraform in
    // cn-terraform/terraform-aws-ecs-fargate#6); JavaScript SDK v3
    // (aws/aws-sdk-js-v3#4989, aws/aws-sdk#531); Java SDK v1
    // (yegor256/rultor#322, mmmorris1975/aws-runas#36); the AWS CLI's SSO
    // texts (61418/aws-sso-util#83, aws/aws-cli#7692); JavaScript SDK v2
    // (dherault/serverless-offline#189 for the region, the credential text
    // from its config.js).
    {"UnknownError",
     "Error: error validating provider credentials: error calling sts:GetCallerIdentity: NoCredentialProviders: no "
     "valid providers in chain. Deprecated.\nFor verbose messaging see aws.Config.CredentialsChainVerboseErrors",
     FailureKind::authentication},
    {"NoCredentialProviders", "no valid providers in chain. Deprecated.", FailureKind::authentication},
    {"CredentialsProviderError", "Could not load credentials from any providers", FailureKind::authentication},
    {"UnknownError",
     "CredentialsProviderError: The SSO session associated with this profile has expired. To refresh this SSO "
     "session run aws sso login with the corresponding profile",
     FailureKind::authentication},
    {"UnknownError",
     "com.amazonaws.AmazonClientException(Unable to load AWS credentials from any provider in the chain)",
     FailureKind::authentication},
    {"UnknownError", "Error when retrieving token from sso: Token has expired and refresh failed",
     FailureKind::authentication},
    {"UnknownError", "Missing credentials in config, if using AWS_CONFIG_FILE, set AWS_SDK_LOAD_CONFIG=1",
     FailureKind::authentication},
    {"InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.",
     FailureKind::authentication},
    {"UnrecognizedClientException", "The security token included in the request is invalid.",
     FailureKind::authentication},
    {"InvalidToken", "The provided token is malformed or otherwise invalid.", FailureKind::authentication},
    {"TokenRefreshRequired", "The provided token must be refreshed.", FailureKind::authentication},

    // Region. Go SDK v1 (christophetd/duplicacy-autobackup#26); JavaScript SDK v2
    // (mozilla/fxa-content-server#2187).
    {"UnknownError", "Failed to download the configuration file from the storage: MissingRegion: could not find "
                     "region configuration",
     FailureKind::configuration},
    {"ConfigError", "Missing region in config", FailureKind::configuration},

    // Network. Go SDK v2 (anomalyco/sst#6499), v1 (turbot/steampipe-plugin-aws#1101),
    // Node.js (aws-azure-login/aws-azure-login#332), Java SDK v1
    // (aws/aws-sdk-java#1546, spredfast/kafka-connect-s3#33).
    {"UnknownError",
     "aws: operation error SSM: GetParameter, https response error StatusCode: 0, RequestID: , request send failed, "
     "Post \"https://ssm.us-east-1.amazonaws.com/\": dial tcp: lookup ssm.us-east-1.amazonaws.com: no such host",
     FailureKind::network},
    {"UnknownError",
     "Error: RequestError: send request failed\ncaused by: Post \"https://mediastore.eu-west-3.amazonaws.com/\": dial "
     "tcp: lookup mediastore.eu-west-3.amazonaws.com: no such host",
     FailureKind::network},
    {"UnknownError", "Error: getaddrinfo ENOTFOUND sts.southeast-2.amazonaws.com", FailureKind::network},
    {"UnknownError",
     "com.amazonaws.AmazonClientException: Unable to execute HTTP request: Connect to s3.amazonaws.com:443 "
     "[s3.amazonaws.com/52.216.101.53] failed: connect timed out",
     FailureKind::network},
    {"UnknownError", "com.amazonaws.AmazonClientException: Unable to execute HTTP request: Connection refused "
                     "(Connection refused)",
     FailureKind::network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.message);
    EXPECT_EQ(model::classify_failure(c.code, c.message), c.kind);
  }
}

TEST(ClassifyFailure, KeepsADenialThatQuotesOtherKindsWords)
{
  struct Case
  {
    std::string code;
    std::string message;
  };
  const Case cases[] = {
    // The denial's code decides, whatever its message names.
    {"AccessDenied", "User: arn:aws:iam::123456789012:user/ci is not authorized to perform: s3:GetObject on resource: "
                     "\"arn:aws:s3:::no-such-host-logs/i/o timeout.txt\" because no identity-based policy allows "
                     "the s3:GetObject action"},
    {"AccessDeniedException", "Rate exceeded for the caller; connection refused by policy"},
    // Without a code, the denial stated in words comes before the other texts.
    // Go SDK v2 through a credential provider: the web identity role's trust
    // policy refused it.
    {"UnknownError",
     "failed to retrieve credentials: operation error STS: AssumeRoleWithWebIdentity, https response error "
     "StatusCode: 403, RequestID: 00000000-0000-0000-0000-000000000000, api error AccessDenied: Not authorized to "
     "perform sts:AssumeRoleWithWebIdentity"},
    {"UnknownError", "User: arn:aws:iam::123456789012:user/ci is not authorized to perform: ec2:DescribeRegions on "
                     "resource: arn:aws:ec2:us-east-1:123456789012:unable-to-load-region (no such host)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(model::classify_failure(c.code, c.message), FailureKind::authorization);
  }
}

TEST(ReportedCause, FirstMatchingPhraseWins)
{
  const std::pair<std::string, std::optional<DenialCause>> cases[] = {
    {"explicit deny in a service control policy and a permissions boundary", DenialCause::permissions_boundary},
    {"with an explicit deny in a sessions policy", DenialCause::session_policy},
    {"with an explicit deny in the role trust policy", DenialCause::role_trust_policy},
    {"the KMS key policy denies", DenialCause::kms_key_policy},
    {"the key policy and resource policy", DenialCause::resource_policy},
    {"the key policy with a Condition", DenialCause::condition},
    {"with an explicit deny in a VPC endpoint policy transitively through a service control policy",
     DenialCause::service_control_policy},
    {"because no VPC endpoint policy allows the codecommit:ListRepositories action", DenialCause::vpc_endpoint_policy},
    {"with an explicit deny in an identity-based policy", DenialCause::identity_policy_explicit_deny},
    {"Access Denied", std::nullopt},
  };
  for (const auto& [message, cause] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(model::reported_cause(message), cause);
  }
}

TEST(ReportedCause, NamesWhoseResourcePolicySpeaks)
{
  const std::pair<std::string, std::optional<DenialCause>> cases[] = {
    // A KMS key's resource-based policy is its key policy (IAM User Guide,
    // "Troubleshoot access denied error messages").
    {"User: arn:aws:iam::123456789012:user/bob is not authorized to perform: kms:DescribeKey on resource: "
     "arn:aws:kms:us-east-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab because no resource-based policy "
     "allows the kms:DescribeKey action",
     DenialCause::kms_key_policy},
    {"because no resource-based policy allows the kms:Decrypt action", DenialCause::kms_key_policy},
    {"User: arn:aws:sts::123456789012:assumed-role/app/s is not authorized to perform: kms:GenerateDataKey on "
     "resource: arn:aws:kms:eu-west-1:210987654321:key/1234abcd-12ab-34cd-56ef-1234567890ab with an explicit deny "
     "in a resource-based policy",
     DenialCause::kms_key_policy},
    // A role's resource-based policy, for the actions that assume it, is its trust policy.
    {"User: arn:aws:iam::123456789012:user/u is not authorized to perform: sts:AssumeRole on resource: "
     "arn:aws:iam::123456789012:role/Deploy because no resource-based policy allows the sts:AssumeRole action",
     DenialCause::role_trust_policy},
    {"because no resource-based policy allows the sts:AssumeRoleWithWebIdentity action",
     DenialCause::role_trust_policy},
    {"because no resource-based policy allows the sts:AssumeRoleWithSAML action", DenialCause::role_trust_policy},
    {"is not authorized to perform: sts:TagSession on resource: arn:aws:iam::123456789012:role/Deploy with an "
     "explicit deny in a resource-based policy",
     DenialCause::role_trust_policy},
    // Other layers keep their words; other services keep the resource policy.
    {"is not authorized to perform: kms:Decrypt on resource: arn:aws:kms:us-east-1:123456789012:key/k with an "
     "explicit deny in a service control policy",
     DenialCause::service_control_policy},
    {"is not authorized to perform: sts:AssumeRole on resource: arn:aws:iam::123456789012:role/R because no "
     "identity-based policy allows the sts:AssumeRole action",
     DenialCause::missing_identity_allow},
    {"is not authorized to perform: s3:GetObject on resource: \"arn:aws:s3:::kms:bucket/k\" because no "
     "resource-based policy allows the s3:GetObject action",
     DenialCause::resource_policy},
    {"is not authorized to perform: sqs:SendMessage on resource: arn:aws:sqs:us-east-1:123456789012:q because no "
     "resource-based policy allows the sqs:SendMessage action",
     DenialCause::resource_policy},
  };
  for (const auto& [message, cause] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(model::reported_cause(message), cause);
  }
}

TEST(ReportedCause, ReadsNewerS3AndPolicyArnWording)
{
  const std::pair<std::string, std::optional<DenialCause>> cases[] = {
    // S3 Block Public Access, as the AWS CLI printed it (public write-ups of
    // put-bucket-acl and put-bucket-policy denials).
    {"User: arn:aws:iam::174429081136:user/kadir-cli is not authorized to perform: s3:PutBucketAcl\non resource: "
     "\"arn:aws:s3:::test-lab-level1\" because public ACLs are prevented by the\nBlockPublicAcls setting in S3 Block "
     "Public Access.",
     DenialCause::s3_block_public_access},
    {"User: arn:aws:sts::111122223333:assumed-role/Admin/me is not authorized to perform: s3:PutBucketPolicy on "
     "resource: \"arn:aws:s3:::example-site\" because public policies are prevented by the BlockPublicPolicy "
     "setting in S3 Block Public Access.",
     DenialCause::s3_block_public_access},
    // A policy ARN after the layer (AWS-FORMATS): the words still decide,
    // whatever the ARN's own path says.
    {"User: arn:aws:iam::777788889999:user/JohnDoe is not authorized to perform: codecommit:ListRepositories with "
     "an explicit deny in a service control policy: "
     "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/service_control_policy/p-examplepol",
     DenialCause::service_control_policy},
    {"User: arn:aws:iam::777788889999:user/JohnDoe is not authorized to perform: s3:GetObject on resource: "
     "\"arn:aws:s3:::b/k\" with an explicit deny in a resource control policy: "
     "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/resource_control_policy/p-examplercp",
     DenialCause::resource_control_policy},
    // The authorization-details tail does not disturb the cause.
    {"User: arn:aws:iam::123456789012:user/janedoe is not authorized to perform: iam:CreateInstanceProfile on "
     "resource: arn:aws:iam::123456789012:instance-profile/my-instance-profile with an explicit deny in an "
     "identity-based policy: arn:aws:iam::123456789012:policy/ExampleDenyPolicy. Go to "
     "https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/EXAMPLE12345 for "
     "complete details, or call the GetRequestAuthorizationDetails API with the following authorization id: "
     "EXAMPLE12345",
     DenialCause::identity_policy_explicit_deny},
    {"User: arn:aws:iam::123456789012:user/janedoe is not authorized to perform: iam:CreateRole on resource: "
     "arn:aws:iam::123456789012:role/r. Go to "
     "https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/EXAMPLE12345 for "
     "complete details, or call the GetRequestAuthorizationDetails API with the following authorization id: "
     "EXAMPLE12345",
     std::nullopt},
  };
  for (const auto& [message, cause] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(model::reported_cause(message), cause);
  }
}

TEST(Remediation, BlockPublicAccessGuidanceNamesIt)
{
  model::AuthorizationFinding finding;
  finding.action = "s3:PutBucketPolicy";
  finding.resource = "arn:aws:s3:::example-site";
  finding.cause = DenialCause::s3_block_public_access;
  const std::optional<model::Remediation> remediation = model::remediation_for(finding);
  ASSERT_TRUE(remediation);
  EXPECT_NE(remediation->guidance.find("S3 Block Public Access"), std::string::npos);
  EXPECT_FALSE(remediation->candidate_policy);
}

// A candidate policy allows exactly what was denied, never more: one action,
// one resource, the resource's own "*", "?" and "$" escaped, and nothing for
// a wildcard action or a resource that does not read as what it is.
TEST(Remediation, CandidateNeverWidensWhatWasDenied)
{
  const std::string allow_guidance =
    "If this access is expected, ask an administrator to add an identity-policy Allow for the reported action and "
    "resource.";
  const std::string not_one_action =
    allow_guidance + " No candidate policy was generated: the reported action is not one IAM action.";
  const std::string hidden = allow_guidance +
                             " No candidate policy was generated: the reported resource holds control, bidirectional "
                             "or invisible characters, which can make a policy read differently from what it grants.";
  struct Case
  {
    std::string action;
    std::string resource;
    std::optional<std::string> policy_resource; // none: no candidate
    std::string guidance;
  };
  const Case cases[] = {
    {"s3:GetObject", "arn:aws:s3:::bucket/report.csv", "arn:aws:s3:::bucket/report.csv", allow_guidance},
    // S3 keys named "*", "?" and "${aws:username}".
    {"s3:GetObject", "arn:aws:s3:::bucket/*", "arn:aws:s3:::bucket/${*}", allow_guidance},
    {"s3:GetObject", "arn:aws:s3:::bucket/a?b", "arn:aws:s3:::bucket/a${?}b", allow_guidance},
    {"s3:GetObject", "arn:aws:s3:::bucket/${aws:username}", "arn:aws:s3:::bucket/${$}{aws:username}",
     allow_guidance},
    // Every resource, as the message says: the policy check decides.
    {"iam:ListRoles", "*", "*", allow_guidance},
    {"iam:*", "*", std::nullopt, not_one_action},
    {"s3:Get*", "arn:aws:s3:::bucket/report.csv", std::nullopt, not_one_action},
    {"s3:GetObjec?", "arn:aws:s3:::bucket/report.csv", std::nullopt, not_one_action},
    {"*", "*", std::nullopt, not_one_action},
    {"s3:", "arn:aws:s3:::bucket", std::nullopt, not_one_action},
    // A right-to-left override, a zero-width space, a line feed, what masking
    // left of a carriage return.
    {"s3:GetObject", "arn:aws:s3:::bucket/\xE2\x80\xAEvsc.exe", std::nullopt, hidden},
    {"s3:GetObject", "arn:aws:s3:::buck\xE2\x80\x8B" "et/key", std::nullopt, hidden},
    {"s3:GetObject", "arn:aws:s3:::bucket/a\nb", std::nullopt, hidden},
    {"s3:GetObject", "arn:aws:s3:::bucket/a\xEF\xBF\xBD" "b", std::nullopt, hidden},
    {"s3:GetObject", "", std::nullopt, allow_guidance},
    {"s3:GetObject", "arn:aws:s3:::bucket/" + std::string(2028, 'k'), "arn:aws:s3:::bucket/" + std::string(2028, 'k'),
     allow_guidance},
    {"s3:GetObject", "arn:aws:s3:::bucket/" + std::string(2029, '*'), std::nullopt,
     allow_guidance +
       " No candidate policy was generated: the reported resource is longer than any ARN that IAM accepts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " on " + c.resource);
    model::AuthorizationFinding finding;
    finding.action = c.action;
    finding.resource = c.resource;
    finding.cause = DenialCause::missing_identity_allow;
    const std::optional<model::Remediation> remediation = model::remediation_for(finding);
    ASSERT_TRUE(remediation);
    EXPECT_EQ(remediation->guidance, c.guidance);
    // The remediation names the resource as reported; only the policy escapes it.
    EXPECT_EQ(remediation->resource, c.resource);
    if (c.policy_resource) {
      ASSERT_TRUE(remediation->candidate_policy);
      ASSERT_EQ(remediation->candidate_policy->Statement.size(), 1U);
      EXPECT_EQ(remediation->candidate_policy->Statement[0].Action, c.action);
      EXPECT_EQ(remediation->candidate_policy->Statement[0].Resource, *c.policy_resource);
    } else {
      EXPECT_FALSE(remediation->candidate_policy);
    }
  }
}

TEST(ClassifyFailure, ReadsAwsStandardMessagesWithoutTheirCode)
{
  struct Case
  {
    const char* message;
    FailureKind kind;
  };
  // What the SDKs print for err.message / e.message (tests/sdk captures them
  // from each SDK), and wordings of non-denials pasted in public threads:
  // hashicorp/terraform#35483 (profile), aws/aws-sdk-go#2322 and
  // awsdocs/aws-doc-sdk-examples#240 (x509), aws/aws-cli#8561 (SSO).
  const Case cases[] = {
    {"The security token included in the request is expired", FailureKind::authentication},
    {"The security token included in the request is invalid.", FailureKind::authentication},
    {"The request signature we calculated does not match the signature you provided. Check your AWS Secret Access "
     "Key and signing method. Consult the service documentation for details.",
     FailureKind::authentication},
    {"The AWS Access Key Id you provided does not exist in our records.", FailureKind::authentication},
    {"The specified bucket does not exist", FailureKind::resource_not_found},
    {"The specified key does not exist.", FailureKind::resource_not_found},
    {"Please reduce your request rate.", FailureKind::throttling},
    {"Rate exceeded", FailureKind::throttling},
    {"Inaccessible host: `127.0.0.1' at port `9'. This service may not be available in the `us-east-1' region.",
     FailureKind::network},
    {"Could not connect to the endpoint URL: \"http://127.0.0.1:9/\"", FailureKind::network},
    {"Error: configuring Terraform AWS Provider: failed to get shared config profile, jack.roper",
     FailureKind::configuration},
    {"RequestError: send request failed\ncaused by: Put https://<bucket>.s3.eu-central-1.amazonaws.com/<file>: x509: "
     "certificate signed by unknown authority",
     FailureKind::network},
    {"botocore.errorfactory.InvalidGrantException: An error occurred (InvalidGrantException) when calling the "
     "CreateToken operation:",
     FailureKind::authentication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(model::classify_failure("UnknownError", c.message), c.kind);
  }
  // The codes of a bodiless HEAD answer, as the SDKs name them.
  EXPECT_EQ(model::classify_failure("Forbidden", ""), FailureKind::authorization);
  EXPECT_EQ(model::classify_failure("NotFound", ""), FailureKind::resource_not_found);
}

TEST(ClassifyFailure, TellsAClockOffFromAnExpiredSession)
{
  // aws/aws-sdk-js#254, m0ngr31/kanzi#270, aws/aws-sdk-go#2194 (two spaces as printed).
  const char* skewed[] = {
    "Signature expired: 20140325T143453Z is now earlier than 20140325T143751Z (20140325T145251Z - 15 min.)",
    "An error occurred (InvalidSignatureException) when calling the CompareFaces operation: Signature expired: "
    "20180707T233021Z is now earlier than 20180710T071214Z (20180710T071714Z - 5 min.)",
    "InvalidSignatureException: Signature not  yet current: 20181002T170509Z is still later than 20181002T170312Z "
    "(20181002T165812Z + 5 min.)",
  };
  for (const char* message : skewed) {
    SCOPED_TRACE(message);
    EXPECT_TRUE(model::is_clock_skew("InvalidSignatureException", message));
    EXPECT_FALSE(model::names_expired_session("InvalidSignatureException", message));
    EXPECT_EQ(model::classify_failure("UnknownError", message), FailureKind::authentication);
  }
  EXPECT_TRUE(model::is_clock_skew("RequestTimeTooSkewed", "The difference between the request time and the current "
                                                           "time is too large."));
  EXPECT_FALSE(model::is_clock_skew("ExpiredToken", "The security token included in the request is expired"));
  EXPECT_TRUE(model::names_expired_session("ExpiredToken", "The security token included in the request is expired"));
}
