// A second set of real error texts, kept apart from the first: each file of
// tests/corpus named here is one text as someone pasted it into a public
// thread (its source in tests/corpus/README.md), and the table says what the
// text plainly states. A field left out (nullptr, none) is one the text does
// not state, and is not checked. A redacted or short account stays in an ARN
// as the person wrote it.
//
// A row marked known_miss is one the parser does not read right yet: it
// asserts nothing, but every fact it misses is printed, like the misses of
// every other row, so the row can be flipped once the parser reads it.
#include "aws/corpus_file.h"
#include "aws/error_parser.h"
#include "model/diagnosis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using model::DenialCause;
using model::FailureKind;

namespace {

constexpr bool known_miss = true;

struct Case
{
  const char* file;
  FailureKind kind;
  const char* code;
  const char* action;
  const char* resource;
  const char* principal;
  std::optional<DenialCause> cause;
  bool known_miss = false;
};

constexpr FailureKind denied = FailureKind::authorization;
constexpr FailureKind authn = FailureKind::authentication;
constexpr FailureKind config = FailureKind::configuration;
constexpr FailureKind network = FailureKind::network;
constexpr FailureKind not_found = FailureKind::resource_not_found;
constexpr FailureKind throttled = FailureKind::throttling;
constexpr std::nullopt_t none = std::nullopt;

// Grouped by what printed the text.
const Case kCases[] = {
  // The AWS CLI's own texts.
  {"cli-assumerole-redacted-accounts.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::YYYYY:role/test_scheduler-Scheduler-Role",
   "arn:aws:sts::XXXXX:assumed-role/test_scheduler-SchedulingRequestHandler-Role/"
   "main-test-scheduler-insta-schedulingRequestHandler-jjzoPiu7Imc5",
   none},
  {"cli-listobjectsv2-resource-policy-deny.txt", denied, "AccessDenied", "s3:ListBucket", "arn:aws:s3:::<bucket=-name>",
   "arn:aws:iam::<account-ID>:user/<username>", DenialCause::resource_policy},
  // "with an explicit deny" alone does not say which policy denied.
  {"cli-createrole-old-explicit-deny.txt", denied, "AccessDenied", "iam:CreateRole",
   "arn:aws:iam::0000000:role/test1-dev", "arn:aws:sts::0000000:assumed-role/xxxxx", none},
  {"cli-expiredtoken-getcalleridentity.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},
  {"cli-headobject-403-after-command.txt", denied, "403", nullptr, nullptr, nullptr, none},
  {"cli-profile-not-found-title.txt", config, nullptr, nullptr, nullptr, nullptr, none},
  {"cli-debug-sso-oidc-invalid-grant.txt", authn, "InvalidGrantException", nullptr, nullptr, nullptr, none},
  {"cli-no-region.txt", config, nullptr, nullptr, nullptr, nullptr, none},
  {"cli-ssl-validation-self-signed.txt", network, nullptr, nullptr, nullptr, nullptr, none},
  {"cli-ssl-validation-bad-region-endpoint.txt", network, nullptr, nullptr, nullptr, nullptr, none},
  {"cli-fatal-nosuchbucket-listobjectsv2.txt", not_found, "NoSuchBucket", nullptr, nullptr, nullptr, none},
  {"cli-upload-failed-nosuchbucket.txt", not_found, "NoSuchBucket", nullptr, nullptr, nullptr, none},
  {"cli-s3-cp-download-failed-kms-prompt.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"cli-listbuckets-access-denied.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  // The shell prompt lines after the message are not part of it.
  {"cli-getuser-user-resource-then-prompt.txt", denied, "AccessDenied", "iam:GetUser",
   "user rancher-cloud-credential-user",
   "arn:aws:sts::019759562784:assumed-role/rancher-manager-stack-EKSCTLRole-D78Q8FNL2T9B/i-0d9daf0baeff2d308",
   DenialCause::missing_identity_allow},

  // boto3 and botocore, also inside tracebacks, logs and Lambda errors.
  {"lambda-kubectl-cli-assumerole-bytes.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::629146268066:role/EksAdminRole-mycluster",
   "arn:aws:sts::629146268066:assumed-role/Karpenter-KarpenterEksClu-HandlerServiceRoleFCDC14-1E2S2B6XVZBLW/"
   "Karpenter-KarpenterEksCluster73357-Handler886CB40B-1FCztK9eeCEe",
   none},
  {"botocore-log-assumerole-no-arn.txt", denied, "AccessDenied", "sts:AssumeRole", nullptr, nullptr, none},
  // The paste turned the session name (an e-mail address) into a markdown link.
  {"botocore-assumerole-markdown-mailto.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::XXXXXX:role/COCAAssumeRole", "arn:aws:sts::XXXXXXX:assumed-role/Administrator/XXXXXXX](mailto:XXXXXXX)",
   none, known_miss},
  {"botocore-assumerole-cross-account.txt", denied, "AccessDenied", "sts:AssumeRole",
   "arn:aws:iam::210987654321:role/cross-account-assume-role", "arn:aws:iam::123456789012:user/aws-user", none},
  {"botocore-expiredtoken-createrole.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},
  {"botocore-webidentity-token-expired.txt", authn, "ExpiredTokenException", nullptr, nullptr, nullptr, none},
  // The traceback follows the message on the same line.
  {"botocore-lambda-headobject-403-glued-traceback.txt", denied, "403", nullptr, nullptr, nullptr, none},
  {"botocore-endpoint-connection-sts-traceback.txt", network, "EndpointConnectionError", nullptr, nullptr, nullptr,
   none},
  {"botocore-endpoint-connection-py311-carets.txt", network, "EndpointConnectionError", nullptr, nullptr, nullptr,
   none},
  {"botocore-endpoint-connection-ipython.txt", network, "EndpointConnectionError", nullptr, nullptr, nullptr, none},
  {"botocore-sso-token-retrieval-rich-log.txt", authn, "TokenRetrievalError", nullptr, nullptr, nullptr, none},
  {"botocore-sslerror-rolesanywhere.txt", network, "SSLError", nullptr, nullptr, nullptr, none},
  {"botocore-errorfactory-nosuchbucket-stdin.txt", not_found, "NoSuchBucket", nullptr, nullptr, nullptr, none},
  {"botocore-ssm-kms-stderr-prefix.txt", denied, "AccessDeniedException", nullptr, nullptr, nullptr, none},
  {"botocore-rekognition-signature-expired.txt", authn, "InvalidSignatureException", nullptr, nullptr, nullptr, none},
  // A ten-digit account, as typed.
  {"botocore-lambda-getfunction-old-explicit-deny.txt", denied, "AccessDeniedException", "lambda:GetFunction",
   "arn:aws:lambda:us-east-1:11111111111:function:custodian-s3-deny-public-object-acl-realtime",
   "arn:aws:iam::1111111111:user/USERNAME", none},
  {"botocore-lambda-function-logs-nosuchkey.txt", not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  // Three denials; the first is diagnosed. AWS wrote the action's service in capitals.
  {"botocore-sns-authorizationerror-hash-account.txt", denied, "AuthorizationError", "SNS:ListSubscriptions",
   "arn:aws:sns:ap-south-1:ACCOUNTID#:*", "arn:aws:iam::ACCOUNTID#:user/USERNAME", none},
  {"botocore-runinstances-empty-encoded.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"ansible-boto-ec2-xml-response.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"boto2-xml-expiredtoken.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},

  // JavaScript SDK v2 and v3, and tools and Lambda functions built on them.
  {"js-v2-expiredtoken-log-stack.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},
  {"js-v2-signaturedoesnotmatch-deploy-log.txt", authn, "SignatureDoesNotMatch", nullptr, nullptr, nullptr, none},
  {"js-amplify-expiredtoken-telemetry.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},
  {"js-v2-lambda-headobject-forbidden-null.txt", denied, "Forbidden", nullptr, nullptr, nullptr, none},
  {"js-v2-lambda-throttlingexception-transcribe.txt", throttled, "ThrottlingException", nullptr, nullptr, nullptr,
   none},
  {"js-v1-json-log-signature-expired.txt", authn, "InvalidSignatureException", nullptr, nullptr, nullptr, none},
  {"lambda-node-unhandled-rejection-json.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  // No code: a Cognito identity pool's role, as a web page showed the error.
  {"js-cognito-unauth-no-code.txt", denied, nullptr, "rekognition:DetectLabels", nullptr,
   "arn:aws:sts::430695380796:assumed-role/Cognito_BootcampUnauth_IPUnauth_Role/CognitoIdentityCredentials",
   DenialCause::missing_identity_allow},
  {"js-v2-console-error-brace-cut.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"gha-beanstalk-deploy-throttling.txt", throttled, "Throttling", nullptr, nullptr, nullptr, none},
  {"gha-configure-credentials-oidc-retries.txt", denied, nullptr, "sts:AssumeRoleWithWebIdentity", nullptr, nullptr,
   none},

  // Go SDK v1 and v2, and Kubernetes controllers built on them.
  {"go-k8s-lbc-json-log-scp.txt", denied, "AccessDeniedException", "waf-regional:GetWebACLForResource",
   "arn:aws:waf-regional:{region}:{account-id}:*/*", "arn:aws:sts::{account-id}:assumed-role/{role-arn}",
   DenialCause::service_control_policy},
  {"go-v1-log-unauthorized-status-line.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"go-v2-lambda-expiredtokenexception.txt", authn, "ExpiredTokenException", nullptr, nullptr, nullptr, none},
  {"go-v1-timestream-expiredtokenexception.txt", authn, "ExpiredTokenException", nullptr, nullptr, nullptr, none},
  {"go-v1-throttlingexception-tab-status.txt", throttled, "ThrottlingException", nullptr, nullptr, nullptr, none},
  {"go-logrus-throttling-escaped.txt", throttled, "Throttling", nullptr, nullptr, nullptr, none},
  {"go-v1-panic-kms-java-style-tail.txt", denied, "AccessDeniedException", nullptr, nullptr, nullptr, none},
  {"go-v1-signature-expired-status.txt", authn, "InvalidSignatureException", nullptr, nullptr, nullptr, none},
  {"go-v1-panic-signature-not-yet-current.txt", authn, "InvalidSignatureException", nullptr, nullptr, nullptr, none},
  {"go-v1-grafana-athena-status-inline.txt", denied, "AccessDeniedException", "athena:StartQueryExecution",
   "arn:aws:athena:us-east-1:XXXXXXXX:workgroup/primary", "arn:aws:sts::XXXXX:assumed-role/AmazonGrafanaServiceRole-XXXX/amg-session",
   DenialCause::missing_identity_allow},
  {"go-docker-machine-empty-encoded.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"go-v1-xsiam-kms-gzip-reader.txt", denied, "AccessDenied", "kms:Decrypt",
   "arn:aws:kms:eu-west-2:624384546187:key/b997e702-260d-456b-95c4-270624f53307",
   "arn:aws:sts::624384546187:assumed-role/cortex_xsiam20240930112820077540000001/xdr-collection",
   DenialCause::missing_identity_allow},
  // A KMS key's resource-based policy is its key policy.
  {"go-v1-kms-describekey-no-resource-based-policy.txt", denied, "AccessDeniedException", "kms:DescribeKey",
   "arn:aws:kms:us-west-2:3915824****:key/*****-048e-4be0-b497-ca151cd223c5", "arn:aws:iam::3915824****:user/EC2Cryptomatic",
   DenialCause::kms_key_policy},
  {"go-v1-eks-could-not-get-token-repeated.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},

  // Terraform, old and new diagnostics, plain, in a CI prefix and flattened onto one line.
  {"terraform-prefixed-boundary-wrapped.txt", denied, "UnauthorizedOperation", "ec2:CreateRole", nullptr,
   "arn:aws:iam::***:user/****", DenialCause::permissions_boundary},
  // The principal is a bare user name.
  {"terraform-v5-createpolicy-user-name.txt", denied, "AccessDenied", "iam:CreatePolicy", nullptr, nullptr,
   DenialCause::missing_identity_allow},
  // Go SDK v2 inside Terraform, without "api error", holding two denials of one action.
  {"terraform-v5-go-v2-two-denials-no-api-error.txt", denied, "AccessDeniedException", "identitystore:DescribeUser",
   "arn:aws:identitystore::754065527950:identitystore/d-906752b26f",
   "arn:aws:sts::754065527950:assumed-role/Atlantis/aws-go-sdk-1754668305846834563", DenialCause::missing_identity_allow},
  {"terraform-old-launch-encoded-long.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr, none},
  {"terraform-v5-gutter-instance-type-unauthorized.txt", denied, "UnauthorizedOperation", nullptr, nullptr, nullptr,
   none},
  {"terraform-old-invalidclienttokenid-tab.txt", authn, "InvalidClientTokenId", nullptr, nullptr, nullptr, none},
  {"terraform-v4-invalidclienttokenid-gutter.txt", authn, "InvalidClientTokenId", nullptr, nullptr, nullptr, none},
  {"terraform-gutter-flattened-one-line.txt", authn, "InvalidClientTokenId", nullptr, nullptr, nullptr, none},
  {"terraform-v4-getrole-identity-explicit-deny-gutter.txt", denied, "AccessDenied", "iam:GetRole", "role XPTO",
   "arn:aws:sts::xxx:assumed-role/XPTO/myemail@company.com", DenialCause::identity_policy_explicit_deny},

  // CloudFormation events and custom resources.
  {"cfn-custom-resource-wafv2-redacted.txt", denied, nullptr, "wafv2:CreateWebACL",
   "arn:aws:wafv2:us-east-1:<redacted>:global/ipset/<redacted>/<redacted>", "arn:aws:sts::<redacted>:assumed-role/<redacted>",
   DenialCause::missing_identity_allow},
  {"cfn-amplify-event-row-ec2.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},

  // Java v1 and v2, Kotlin, C++, PHP, Ruby and Elixir.
  {"java-v1-sample-error-fields.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"java-v1-grafana-s3-kms-message.txt", denied, nullptr, "kms:Decrypt", "arn:aws:kms:eu-west-2:xxx:key/x",
   "arn:aws:sts::xxxx:assumed-role/observability-platform/xxxx", DenialCause::missing_identity_allow},
  {"java-v2-s3exception-stack-trace-label.txt", denied, nullptr, nullptr, nullptr, nullptr, none},
  {"java-v1-nosuchkey-nested-wrapped.txt", not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  {"kotlin-s3-headobject-403-logcat.txt", denied, nullptr, nullptr, nullptr, nullptr, none},
  {"cpp-kpl-signature-expired-log.txt", authn, "InvalidSignatureException", nullptr, nullptr, nullptr, none},
  // The person's tool printed each line break as "↵".
  {"php-s3-putobject-return-arrows.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"php-s3-getobject-nosuchkey-404.txt", not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  {"php-json-log-createbucket-escaped.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"ruby-miasma-forbidden-expiredtoken.txt", authn, "ExpiredToken", nullptr, nullptr, nullptr, none},
  {"ruby-v1-emr-throttlingexception-class.txt", throttled, "ThrottlingException", nullptr, nullptr, nullptr, none},
  {"ruby-s3-gem-nosuchkey-class.txt", not_found, "NoSuchKey", nullptr, nullptr, nullptr, none},
  {"ruby-v1-bosh-return-or-raise.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"elixir-exaws-http-error-tuple.txt", denied, "AccessDenied", nullptr, nullptr, nullptr, none},
  {"ruby-coral-emr-throttling-hash.txt", throttled, "Throttling", nullptr, nullptr, nullptr, none},

  // Raw service answers.
  {"xml-s3-nosuchbucket-blank-lines.txt", not_found, "NoSuchBucket", nullptr, nullptr, nullptr, none},
};

std::string shown(const std::optional<std::string>& value)
{
  return value ? "\"" + *value + "\"" : "(none)";
}

std::string shown(const std::optional<DenialCause>& value)
{
  return value ? std::string(model::to_string(*value)) : "(none)";
}

struct Miss
{
  std::string fact;
  std::string expected;
  std::string got;
};

// The facts of one row the parse gets wrong, and how many the row states.
std::vector<Miss> misses(const Case& c, const std::optional<model::ParsedError>& parsed, int& stated)
{
  std::vector<Miss> out;
  stated = 1;
  const FailureKind kind = parsed ? parsed->failure_kind : FailureKind::other;
  if (kind != c.kind) {
    out.push_back({"kind", std::string(model::to_string(c.kind)), parsed ? std::string(model::to_string(kind)) : "(no parse)"});
  }
  const auto check = [&](const char* fact, const char* expected, const std::optional<std::string>& got) {
    if (!expected) {
      return;
    }
    ++stated;
    if (got != std::optional<std::string>(expected)) {
      out.push_back({fact, shown(std::optional<std::string>(expected)), shown(got)});
    }
  };
  check("code", c.code, parsed ? std::optional<std::string>(parsed->code) : std::nullopt);
  check("action", c.action, parsed ? parsed->action : std::nullopt);
  check("resource", c.resource, parsed ? parsed->resource : std::nullopt);
  check("principal", c.principal, parsed ? parsed->principal_arn : std::nullopt);
  if (c.cause) {
    ++stated;
    const std::optional<DenialCause> got = parsed ? parsed->reported_cause : std::nullopt;
    if (got != c.cause) {
      out.push_back({"cause", shown(c.cause), shown(got)});
    }
  }
  return out;
}

} // namespace

TEST(FrameCorpusHeldOut, ReadsWhatEachRealTextStates)
{
  int facts = 0;
  int right = 0;
  int kinds_right = 0;
  int cli_facts = 0;
  int cli_right = 0;
  int known = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::optional<model::ParsedError> parsed = aws::parse_error_text(corpus(c.file));
    int stated = 0;
    const std::vector<Miss> missed = misses(c, parsed, stated);
    facts += stated;
    right += stated - static_cast<int>(missed.size());
    const bool kind_missed = !missed.empty() && missed.front().fact == "kind";
    kinds_right += kind_missed ? 0 : 1;
    if (std::string(c.file).rfind("cli-", 0) == 0) {
      cli_facts += stated;
      cli_right += stated - static_cast<int>(missed.size());
    }
    for (const Miss& m : missed) {
      std::cout << (c.known_miss ? "known miss: " : "miss: ") << c.file << ": " << m.fact << ": expected " << m.expected
                << ", got " << m.got << "\n";
    }
    if (c.known_miss) {
      ++known;
      if (missed.empty()) {
        std::cout << "known miss now read right, flip it: " << c.file << "\n";
      }
      continue;
    }
    for (const Miss& m : missed) {
      ADD_FAILURE() << m.fact << ": expected " << m.expected << ", got " << m.got;
    }
  }
  std::cout << "held-out corpus: " << right << "/" << facts << " facts, kind " << kinds_right << "/"
            << std::size(kCases) << " texts, AWS CLI texts " << cli_right << "/" << cli_facts << " facts, " << known
            << " rows marked known_miss\n";
  RecordProperty("facts_right", right);
  RecordProperty("facts_stated", facts);
}
