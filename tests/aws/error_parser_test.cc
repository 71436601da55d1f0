#include "aws/error_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using aws::parse_error_text;
using aws::ParsedError;
using model::DenialCause;
using model::FailureKind;

namespace {

std::string example(const std::string& name)
{
  std::ifstream in(std::string(DENISCOPE_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

ParsedError parse(std::string_view text)
{
  std::optional<ParsedError> parsed = parse_error_text(std::string(text));
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(ParsedError{});
}

} // namespace

TEST(ParseErrorText, ReadsTheQuotedS3Denial)
{
  const ParsedError e = parse(example("s3-getobject-no-identity-allow.txt"));
  EXPECT_EQ(e.code, "AccessDenied");
  EXPECT_EQ(e.operation, "GetObject");
  EXPECT_TRUE(e.message.starts_with("User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not"));
  EXPECT_EQ(e.principal_arn, "arn:aws:sts::123456789012:assumed-role/DataReader/alice");
  EXPECT_EQ(e.action, "s3:GetObject");
  EXPECT_EQ(e.service, "s3");
  EXPECT_EQ(e.resource, "arn:aws:s3:::example-reports/2026/q3.csv");
  EXPECT_EQ(e.failure_kind, FailureKind::authorization);
  EXPECT_EQ(e.reported_cause, DenialCause::missing_identity_allow);
  EXPECT_FALSE(e.policy_arn);
}

TEST(ParseErrorText, ReadsExamplesOfEveryKind)
{
  struct Case
  {
    std::string file;
    std::string code;
    FailureKind kind;
    std::optional<DenialCause> cause;
  };
  const Case cases[] = {
    {"scp-explicit-deny.txt", "AccessDeniedException", FailureKind::authorization, DenialCause::service_control_policy},
    {"permissions-boundary.txt", "AccessDeniedException", FailureKind::authorization, DenialCause::permissions_boundary},
    {"ec2-unauthorized-encoded.txt", "UnauthorizedOperation", FailureKind::authorization, std::nullopt},
    {"expired-token.txt", "ExpiredToken", FailureKind::authentication, std::nullopt},
    {"no-credentials.txt", "NoCredentialsError", FailureKind::authentication, std::nullopt},
    {"no-region.txt", "UnknownError", FailureKind::configuration, std::nullopt},
    {"endpoint-connection.txt", "UnknownError", FailureKind::network, std::nullopt},
    {"no-such-bucket.txt", "NoSuchBucket", FailureKind::resource_not_found, std::nullopt},
    // A KMS key's resource-based policy is its key policy.
    {"json-error.txt", "AccessDeniedException", FailureKind::authorization, DenialCause::kms_key_policy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ParsedError e = parse(example(c.file));
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.failure_kind, c.kind);
    EXPECT_EQ(e.reported_cause, c.cause);
  }
}

TEST(ParseErrorText, ExtractsIdentifiersAndPolicyArns)
{
  const ParsedError scp = parse(example("scp-explicit-deny.txt"));
  EXPECT_EQ(scp.policy_arn, "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/service_control_policy/p-examplepol");
  EXPECT_FALSE(scp.resource);
  EXPECT_EQ(scp.action, "codecommit:ListRepositories");

  const ParsedError boundary = parse(example("permissions-boundary.txt"));
  EXPECT_EQ(boundary.resource, "arn:aws:codedeploy:us-east-1:123456789012:deploymentgroup:*");

  const ParsedError ec2 = parse(example("ec2-unauthorized-encoded.txt"));
  ASSERT_TRUE(ec2.encoded_message);
  EXPECT_TRUE(ec2.encoded_message->starts_with("4GIOHlTkIaWHQD0Q0m6XSnuUMCm-9KKxD3dKd2oqJ2lW_yZmBiHVnfm9"));
  EXPECT_FALSE(ec2.action);

  const ParsedError details = parse(
    "An error occurred (AccessDenied) when calling the CreateInstanceProfile operation: User: "
    "arn:aws:iam::123456789012:user/janedoe is not authorized to perform: iam:CreateInstanceProfile on resource: "
    "arn:aws:iam::123456789012:instance-profile/my-instance-profile with an explicit deny in an identity-based "
    "policy: arn:aws:iam::123456789012:policy/ExampleDenyPolicy. Go to "
    "https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/EXAMPLE for "
    "complete details, or call the GetRequestAuthorizationDetails API with the following authorization id: "
    "EXAMPLE1234/abc=\nRequest ID: 4f3a2b1c-0d9e-8f7a-6b5c-4d3e2f1a0b9c");
  EXPECT_EQ(details.policy_arn, "arn:aws:iam::123456789012:policy/ExampleDenyPolicy");
  EXPECT_EQ(details.authorization_id, "EXAMPLE1234/abc=");
  EXPECT_EQ(details.request_id, "4f3a2b1c-0d9e-8f7a-6b5c-4d3e2f1a0b9c");
  EXPECT_EQ(details.resource, "arn:aws:iam::123456789012:instance-profile/my-instance-profile");
  EXPECT_EQ(details.reported_cause, DenialCause::identity_policy_explicit_deny);
}

TEST(ParseErrorText, FieldRulesAndFallbacks)
{
  // A resource loses trailing full stops and parentheses.
  EXPECT_EQ(parse("x is not authorized to perform: s3:ListBucket on resource: arn:aws:s3:::b.").resource, "arn:aws:s3:::b");
  EXPECT_EQ(parse("(on resource: arn:aws:s3:::b)").resource, "arn:aws:s3:::b");
  // Action names may contain a hyphen.
  EXPECT_EQ(parse("is not authorized to perform: vpc-lattice:AssociateViaAWSService-EventsAndStates on resource: *").action,
            "vpc-lattice:AssociateViaAWSService-EventsAndStates");
  // Fallback words: the earlier word in the list wins, wherever it stands.
  EXPECT_EQ(parse("ReadTimeoutError then NoRegion").code, "NoRegion");
  EXPECT_EQ(parse("botocore says: Unable to locate credentials").code, "NoCredentialsError");
  // No recognisable error: UnknownError and the whole trimmed text.
  const ParsedError plain = parse("  \n  something broke\n\n");
  EXPECT_EQ(plain.code, "UnknownError");
  EXPECT_EQ(plain.message, "something broke");
  EXPECT_EQ(plain.failure_kind, FailureKind::other);
  // White space only gives nothing.
  EXPECT_FALSE(parse_error_text(""));
  EXPECT_FALSE(parse_error_text(" \t\n\xC2\xA0"));
}

TEST(ParseErrorText, ReadsJsonDocuments)
{
  const ParsedError nested =
    parse(R"({"Error": {"Code": "AccessDenied", "Message": "Access Denied"}, "RequestId": "ABC123"})");
  EXPECT_EQ(nested.code, "AccessDenied");
  EXPECT_EQ(nested.message, "Access Denied");
  EXPECT_EQ(nested.request_id, "ABC123");

  EXPECT_EQ(parse(R"({"__type": "com.amazonaws.kms#ExpiredTokenException", "message": "m"})").code,
            "ExpiredTokenException");
  EXPECT_EQ(parse(R"({"Code": 7, "Details": {"code": "ThrottlingException"}})").code, "ThrottlingException");
  // Text after the document makes it plain text.
  EXPECT_EQ(parse(R"({"Code": "AccessDenied"} trailing)").code, "UnknownError");
  EXPECT_EQ(parse(R"({"Operation": "Decrypt", "Code": "X"})").operation, "Decrypt");
}

TEST(ParseErrorText, UnderstandsWhatTheAwsCliPrintsOnItsOwn)
{
  struct Case
  {
    std::string text;
    std::string code;
    FailureKind kind;
  };
  const Case cases[] = {
    {"The config profile (dev) could not be found", "UnknownError", FailureKind::configuration},
    {"Parameter validation failed:\nInvalid bucket name \"\": Bucket name must match the regex",
     "UnknownError", FailureKind::configuration},
    {"usage: aws [options] <command> <subcommand> [<subcommand> ...] [parameters]\naws: error: the following "
     "arguments are required: --bucket",
     "UnknownError", FailureKind::configuration},
    {"aws: error: argument --max-items: expected one argument", "UnknownError", FailureKind::configuration},
    {"Unknown options: --frobnicate", "UnknownError", FailureKind::configuration},
    {"Connect timeout on endpoint URL: \"https://sts.us-east-1.amazonaws.com/\"", "UnknownError", FailureKind::network},
    {"Read timeout on endpoint URL: \"https://sts.us-east-1.amazonaws.com/\"", "UnknownError", FailureKind::network},
    {"An error occurred (403) when calling the HeadObject operation: Forbidden", "403", FailureKind::authorization},
    {"An error occurred (404) when calling the HeadObject operation: Not Found", "404", FailureKind::resource_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedError e = parse(c.text);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.failure_kind, c.kind);
  }

  // Newer AWS CLI versions prefix every error line and may add detail lines.
  const ParsedError prefixed = parse(
    "aws: [ERROR]: An error occurred (AccessDenied) when calling the ListObjectsV2 operation: User: "
    "arn:aws:iam::123456789012:user/bob is not authorized to perform: s3:ListBucket on resource: "
    "\"arn:aws:s3:::example-bucket\" because no identity-based policy allows the s3:ListBucket action\n\n"
    "Additional error details:\nBucketName: example-bucket");
  EXPECT_EQ(prefixed.code, "AccessDenied");
  EXPECT_EQ(prefixed.operation, "ListObjectsV2");
  EXPECT_EQ(prefixed.action, "s3:ListBucket");
  EXPECT_EQ(prefixed.resource, "arn:aws:s3:::example-bucket");
  EXPECT_TRUE(prefixed.message.starts_with("User: arn:aws:iam::123456789012:user/bob"));
}

TEST(ParseErrorText, SurvivesHostileInput)
{
  // No crash and no hang on 8 MiB inputs; the results themselves are not the point.
  const std::size_t size = 8u << 20;
  std::string long_line(size, 'a');
  std::string fragments;
  while (fragments.size() < size) {
    fragments += "resource: arn:";
  }
  std::string arns;
  while (arns.size() < size) {
    arns += "arn:aws:iam::123456789012:user/x";
  }
  std::string nested(size, '[');
  std::string binary;
  for (std::size_t i = 0; i < size; ++i) {
    binary.push_back(static_cast<char>((i * 2654435761u) >> 13));
  }
  for (const std::string* input : {&long_line, &fragments, &arns, &nested, &binary}) {
    EXPECT_TRUE(parse_error_text(*input).has_value());
  }
}

TEST(ParseErrorText, APlaceholderForTheRequestIdIsNoRequestId)
{
  // From tests/corpus: the person pasting wrote a placeholder over the ID.
  const std::string texts[] = {
    "panic: AccessDeniedException: The ciphertext refers to a customer master key that does not exist, does not "
    "exist in this region, or you are not allowed to access. (Service: AWSKMS; Status Code: 400; Error Code: "
    "AccessDeniedException; Request ID: xxx",
    "<Error><Code>AccessDenied</Code><Message>Access Denied</Message><RequestId>xxxxxxx</RequestId>"
    "<HostId>xxxxx</HostId></Error>",
  };
  for (const std::string& text : texts) {
    const std::optional<ParsedError> parsed = parse_error_text(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->code.substr(0, 12), "AccessDenied");
    EXPECT_FALSE(parsed->request_id.has_value()) << *parsed->request_id;
  }
}

TEST(ParseErrorText, AResourceMaskedWithAsterisksIsNoResource)
{
  // From tests/corpus/terraform-prefixed-boundary-wrapped.txt.
  const std::optional<ParsedError> parsed = parse_error_text(
    "UnauthorizedOperation: You are not authorized to perform this operation. User: arn:aws:iam::***:user/**** is "
    "not authorized to perform: ec2:CreateRole on resource: ***\n because no permissions boundary allows the "
    "ec2:CreateRole action.");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->action, "ec2:CreateRole");
  EXPECT_FALSE(parsed->resource.has_value()) << *parsed->resource;
}
