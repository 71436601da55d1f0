// Real error texts, as people pasted them, through the parser: each file of
// tests/corpus is one text (its source in tests/corpus/README.md), and the
// table says what the text plainly states. A field the text does not state is
// absent; an ARN whose account the person redacted ("xxx") and a resource AWS
// names without an ARN ("role NAME", a secret's name) are kept as stated.
#include "aws/corpus_file.h"
#include "aws/error_parser.h"
#include "model/diagnosis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using model::DenialCause;
using model::FailureKind;

namespace {

std::optional<std::string> given(const char* text)
{
  return text ? std::optional<std::string>(text) : std::nullopt;
}

struct Case
{
  const char* file;
  FailureKind kind;
  const char* code;
  const char* action;
  const char* resource;
  const char* principal;
  std::optional<DenialCause> cause;
};

constexpr FailureKind denied = FailureKind::authorization;
constexpr std::nullopt_t none = std::nullopt;

// Grouped by what printed the text.
const Case kCases[] = {
  // The AWS CLI and botocore, also inside tracebacks, Lambda logs and debug logs.
  {"botocore-assumerole-traceback-line.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::xxx:role/AmazonOrders", "arn:aws:iam::xxx:user/mc.my.inventory", none},
  {"botocore-debug-log-greengrass.txt", denied, "AccessDeniedException", nullptr, nullptr,
   "arn:aws:iam::456012345600:user/Administrator", none},
  {"botocore-lambda-traceback-assumerole.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"botocore-lambda-error-listobjects.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"botocore-kms-publish-java-tail.txt", denied, "KMSAccessDenied", "kms:Decrypt",
   "arn:aws:kms:us-east-1:193567999519:key/810965d7-2cf3-4704-b084-49d84f88ff1b",
   "arn:aws:sts::193567999519:assumed-role/lambda-alpha-amsterdam-clamav-scan/alpha-amsterdam-clamav-scan",
   DenialCause::missing_identity_allow},
  {"botocore-getobject-kms-lambda.txt", denied, "AccessDenied", "kms:Decrypt", "arn:aws:kms:us-east-1:<>:key/<>",
   "arn:aws:sts::<>:assumed-role/crossfeed-staging-cd-api-us-east-1-lambdaRole/crossfeed-staging-cd-api", DenialCause::missing_identity_allow},
  {"cli-old-client-error.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"cli-fatal-403-headobject.txt", denied, "403", nullptr, nullptr, nullptr, none},
  {"cli-getrole-resource-not-arn.txt", denied, "AccessDenied", "iam:GetRole", "role mciccare-genomics-virtual-lab-20-09-16t16-08-cm2-kube-role",
   "arn:aws:iam::943603690632:user/cloudlaunch", none},
  {"cli-createrole.txt", denied, "AccessDenied", "iam:CreateRole", "arn:aws:iam::371917449555:role/cloudman2-kube-role",
   "arn:aws:iam::371917449555:user/learn_galaxy", none},

  // Lambda and Step Functions errors that nest the AWS error in their message.
  {"stepfunctions-lambda-clienterror.json", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  // A KMS key's resource-based policy is its key policy.
  {"stepfunctions-lambda-kms-cause.json", denied, "Lambda.KMSAccessDeniedException", "kms:Decrypt",
   "arn:aws:kms:resion:aws-acount:key/key_ID", "arn:aws:sts::aws-account:assumed-role/tibanna_a_run_task_awsem/run_task_awsem_tibanna_a", DenialCause::kms_key_policy},
  {"lambda-invoke-kms-wrapped.txt", denied, "UnknownError", "kms:Decrypt", nullptr, nullptr,
   DenialCause::missing_identity_allow},

  // Java SDK v1 and v2.
  {"java-v1-s3-runtime-wrapped.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"java-v1-android-transfer.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"java-v1-s3-forbidden-terminal-wrapped.txt", denied, "403", nullptr, nullptr, nullptr, none},
  {"java-v1-sts-assumerole.txt", denied, "AccessDenied", "sts:AssumeRole", "aws:iam::*:role/gudsen_role", "arn:aws:iam::*:user/gudsen", none},
  {"java-v1-sts-webidentity-android.txt", denied, "AccessDenied", "sts:AssumeRoleWithWebIdentity", nullptr, nullptr,
   none},
  {"java-v1-sts-exception-class.txt", denied, "UnknownError", "sts:AssumeRole", "arn:aws:iam::579974362352:user/qilin",
   "arn:aws:iam::579974362352:user/qilin", none},
  {"java-v1-old-aws-error-code.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"java-v2-s3-quarkus.txt", denied, "UnknownError", nullptr, nullptr, nullptr, none},
  {"java-v2-s3-toolkit.txt", denied, "UnknownError", nullptr, nullptr, nullptr, none},

  // JavaScript SDK v2 and v3, and tools built on them.
  {"js-v2-unauthorized-dump.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"js-v2-ssm-sendcommand.txt", denied, "AccessDeniedException", "ssm:SendCommand",
   "arn:aws:ec2:________________________", nullptr, none},
  {"js-federation-token.txt", denied, "AccessDenied", "sts:GetFederationToken",
   "arn:aws:sts::[ID]:federated-user/S3UploadWebToken", nullptr, none},
  {"js-kms-ciphertext.txt", denied, "AccessDeniedException", nullptr, nullptr, nullptr, none},
  {"js-amplify-cdk-validationerror.txt", denied, "ValidationError", "ssm:GetParameters", nullptr, nullptr,
   DenialCause::missing_identity_allow},
  {"js-v2-bracket-dump.txt", denied, "AccessDenied", "iam:GetUser", "user/jackson", nullptr, none},
  {"js-secretsmanager-resource-name.txt", denied, "AccessDeniedException", "secretsmanager:GetSecretValue", "settings",
   "arn:aws:iam::858XXXXXXXXX:user/AmazonSpListing", DenialCause::missing_identity_allow},
  // The code stands only in the object dump after the stack.
  {"js-custom-error-code-in-dump.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::***********:role/ECOM-KPI-DATA-INGESTION-ROLE", "arn:aws:sts::*********:assumed-role/ELANCO-MINT-ECOM-DATA-INGESTION/MINT", none},
  {"js-v3-lambda-error-json.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"js-serverless-createrole.txt", denied, "AccessDenied", "iam:CreateRole",
   "arn:aws:iam::XXXXXXXXXX:role/<RANDOM_NAME>", "arn:aws:sts::XXXXXXXXXXXXXX:assumed-role/XXXXXXXX", none},

  // Go SDK v1 and v2.
  {"go-v2-sns-invalid-token.txt", FailureKind::authentication, "InvalidClientTokenId", nullptr, nullptr, nullptr,
   none},
  // Two different denials: the first is diagnosed.
  {"go-v1-two-denials-400.txt", denied, "AccessDeniedException", "redshift-serverless:GetWorkgroup", nullptr, nullptr,
   DenialCause::missing_identity_allow},
  {"go-v1-copyobject.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"go-v1-s3-getobject.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"go-v1-servicebroker.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"go-v1-terrarium-dynamodb.txt", denied, "AccessDeniedException", "dynamodb:PutItem",
   "arn:aws:dynamodb:eu-central-1:123:table/xyz", "arn:aws:iam::111:user/xyz", DenialCause::missing_identity_allow},

  // Terraform, old and new diagnostics.
  {"terraform-old-accessdenied.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"terraform-old-ec2-encoded.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"terraform-old-ec2-encoded-wrapped.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"terraform-old-refresh-ami.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},

  // .NET, PHP and Ruby.
  {"dotnet-cloudfront-inner.txt", denied, "UnknownError", "cloudfront:ListDistributions", nullptr,
   "arn:aws:iam::414461822172:user/jason.min", none},
  {"dotnet-ec2-powershell.txt", denied, "UnknownError", nullptr, nullptr, nullptr, none},
  {"dotnet-deploy-tool.txt", denied, "UnknownError", "cloudformation:DescribeStacks", nullptr,
   "arn:aws:iam::123456789012:user/jangirg-limited", DenialCause::missing_identity_allow},
  {"php-sts-assumerole.txt", denied, "AccessDenied", "sts:AssumeRole", "arn:aws:iam::67211257:user/Qikink", "arn:aws:iam::67211257:user/Qikink",
   none},
  {"php-s3-putobject-xml.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"php-s3-putobject-pretty.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"ruby-v3-s3.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"ruby-v1-s3-return-or-raise.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},

  // SES's own wording quotes the user, the action and the resource between ` and ', whatever
  // passed it on (SMTP clients, SDKs); a redacted account stays in the principal as stated.
  {"python-smtplib-ses-sendrawemail.txt", denied, "UnknownError", "ses:SendRawEmail",
   "arn:aws:ses:eu-west-2:381491960855:identity/jacob.woffenden@justice.gov.uk",
   "arn:aws:iam::381491960855:user/mwaa-ses", none},
  {"go-gomail-ses-sendrawemail.txt", denied, "UnknownError", "ses:SendRawEmail",
   "arn:aws:ses:eu-west-2:754256621582:identity/jacob.woffenden@digital.justice.gov.uk",
   "arn:aws:iam::754256621582:user/cloud-platform/hmpps-ems-prod/hmpps-ems-prod-grafana-platform", none},
  {"dotnet-smtp-ses-aggregate.txt", denied, "UnknownError", "ses:SendRawEmail",
   "arn:aws:ses:ca-central-1:xxxx:identity/ssc-spc.gc.ca", "arn:aws:iam::xxxx:user/xxxx", none},
  {"lambda-ses-sendemail.txt", denied, "UnknownError", "ses:SendEmail",
   "arn:aws:ses:us-west-1:XXXXXXXX:identity/my@customdomain.com", "arn:aws:sts::XXXXXXXXX:assumed-role/sam-batch-test-SendEmailFunctionRole-XXXXXX/sam-batch-test-SendEmailFunction-1FHgDhZRZNoE", none},
  // CloudFormation, CDK and SAM stack events.
  // The first of its two denials is printed without HandlerErrorCode.
  {"cfn-cdk-bootstrap-events.txt", denied, "UnknownError", "iam:GetRole", "role cdk-hnb659fds-file-publishing-role-341538367464-eu-west-2",
   "arn:aws:iam::341538367464:user/matt", DenialCause::missing_identity_allow},
  {"cfn-sam-explicit-deny.txt", denied, "UnknownError", "iam:CreateRole",
   "arn:aws:iam::xxxxxx:role/serverlessrepo-aws-lambda-power-tunin-analyzerRole-30U2WSAK4KID", "arn:aws:sts::xxxxxx:assumed-role/Owner/myemail@domain.com", none},
  {"cfn-serverless-explicit-deny.txt", denied, "UnknownError", "iam:CreateRole",
   "arn:aws:iam::xxx:role/yyy-dev-us-east-1-apiGatewayLogsRole", "arn:aws:sts::xxxx:assumed-role/xxxx/AWSCodeBuild-xxx-xxx-xxx-xxx-xxx", none},

  // Raw service answers: XML and JSON error bodies.
  {"xml-s3-r-rawtochar.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"xml-s3-pretty.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  // The user's redaction put spaces into both ARNs.
  {"xml-sts-errorresponse.txt", denied, "AccessDenied", "sts:AssumeRole", "arn:aws:iam::\"another", nullptr, none},
  {"xml-s3-pretty-explicit-deny.txt", denied, "AccessDenied", "s3:PutObject",
   "arn:aws:s3:::cli-dataflow/prod/0d0c372fad8852fd1687eebf05d094b7b9ca8f7ba05ce14fcbd389809ce733de/"
   "b60624b137eb37976c3a7aae84e0a38e.json",
   "arn:aws:iam::638117407428:user/s3", DenialCause::identity_policy_explicit_deny},
  {"js-v2-throttling-cloudformation.txt", FailureKind::throttling, "Throttling", nullptr, nullptr, nullptr, none},
  {"js-v2-throttling-lambda-log.txt", FailureKind::throttling, "ThrottlingException", nullptr, nullptr, nullptr, none},
  {"xml-elb-throttling.txt", FailureKind::throttling, "Throttling", nullptr, nullptr, nullptr, none},
  // CloudTrail events: a record, a log file's Records, lookup-events, a Lake row. The action
  // comes from the event's source and name; the first denial is diagnosed.
  {"cloudtrail-s3-listobjects-record.json", denied, "AccessDenied", "s3:ListBucket", nullptr,
   "arn:aws:iam::107513503799:user/temp-user", none},
  {"cloudtrail-records-two-denials.json", denied, "AccessDenied", "s3:PutObject", "arn:aws:s3:::mybucket/mykey/test.py",
   nullptr, none},
  {"cloudtrail-lookup-events.json", denied, "AccessDenied", "s3:ListBucket", nullptr,
   "arn:aws:iam::107513503799:user/temp-user", none},
  {"cloudtrail-lake-row.json", denied, "UnknownError", "cloudtrail:StopLogging",
   "arn:aws:cloudtrail:us-east-1:745598359964:trail/summitroute-logs", "arn:aws:iam::811596193553:user/Level6", none},
  // Codes outside the SDK frames: a Lambda error object's "errorType", .NET's "Error Code
  // Forbidden", a Lambda log line's prefix before the class; a Java tail cut at a fixed width.
  {"lambda-nosuchkey-errortype.json", FailureKind::resource_not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  {"dotnet-s3-forbidden-error-code.txt", denied, "Forbidden", nullptr, nullptr, nullptr, none},
  {"js-v2-lambda-log-nosuchkey.txt", FailureKind::resource_not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  {"java-v1-s3-403-forbidden-cut.txt", denied, "403", nullptr, nullptr, nullptr, none},
  // SAM's table of stack events, the reason wrapped inside its column (the paste ends mid-ARN).
  {"sam-deploy-events-table.txt", denied, "UnknownError", "iam:CreateRole", nullptr,
   "arn:aws:iam::833914180760:user/netocoder", none},
  {"json-body-truncated.txt", denied, "AccessDenied", nullptr, nullptr, "arn:aws:iam::ID:user/User-name", none},
};

} // namespace

TEST(FrameCorpus, ReadsWhatEachRealTextStates)
{
  int passed = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::optional<model::ParsedError> parsed = aws::parse_error_text(corpus(c.file));
    ASSERT_TRUE(parsed);
    const bool ok = parsed->failure_kind == c.kind && parsed->code == c.code && parsed->action == given(c.action) &&
                    parsed->resource == given(c.resource) && parsed->principal_arn == given(c.principal) &&
                    parsed->reported_cause == c.cause;
    EXPECT_EQ(parsed->failure_kind, c.kind);
    EXPECT_EQ(parsed->code, c.code);
    EXPECT_EQ(parsed->action, given(c.action));
    EXPECT_EQ(parsed->resource, given(c.resource));
    EXPECT_EQ(parsed->principal_arn, given(c.principal));
    EXPECT_EQ(parsed->reported_cause, c.cause);
    passed += ok ? 1 : 0;
  }
  RecordProperty("passed", passed);
}
