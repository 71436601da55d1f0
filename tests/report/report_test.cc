#include "model/arn.h"
#include "model/assemble.h"
#include "model/classify.h"
#include "model/redact.h"
#include "report/json_report.h"
#include "report/json_writer.h"
#include "report/markdown_report.h"
#include "report/text_report.h"
#include "util/sink.h"

#include <gtest/gtest.h>

using namespace model;
using report::Verbosity;

namespace {

AuthorizationFinding finding(std::optional<std::string> action, std::optional<std::string> resource,
                             std::optional<DenialCause> cause, Confidence confidence, EvidenceSource source,
                             Decision decision = Decision::implicit_deny)
{
  AuthorizationFinding f;
  f.action = std::move(action);
  f.resource = std::move(resource);
  f.cause = cause;
  f.confidence = confidence;
  f.evidence_source = source;
  f.decision = decision;
  return f;
}

model::ParsedError denied(const std::string& message)
{
  model::ParsedError parsed;
  parsed.code = "AccessDenied";
  parsed.message = message;
  return parsed;
}

Diagnosis two_checks()
{
  std::vector<AuthorizationFinding> findings;
  findings.push_back(finding(std::nullopt, "arn:aws:s3:::b", DenialCause::service_control_policy, Confidence::verified,
                             EvidenceSource::request_authorization_details, Decision::explicit_deny));
  findings.back().policy = "arn:aws:organizations::111122223333:policy/o-x/service_control_policy/p-1";
  findings.push_back(finding("s3:PutObject", std::nullopt, DenialCause::missing_identity_allow, Confidence::simulated,
                             EvidenceSource::policy_simulation));
  findings.back().missing_context = {"aws:SourceVpce"};
  return assemble_diagnosis(1, FailureKind::authorization, model::parse_principal_arn("arn:aws:iam::123456789012:user/bob"),
                            denied("denied"), std::move(findings), {"first note"}, "AWS_PROFILE=dev");
}

} // namespace

// The verbose report is the default one with detail blocks added: the same
// headings in the same order.
TEST(TextReport, DefaultLayoutWithSeveralChecks)
{
  EXPECT_EQ(report::render_text_report(two_checks(), Verbosity::standard),
            "\nDENIED: 2 authorization checks\n\n"
            "User\n  arn:aws:iam::123456789012:user/bob\n\n"
            "Request 1\n  action: unknown\n  resource: arn:aws:s3:::b\n\n"
            "Reason\n  explicit deny: a service control policy blocks the action\n"
            "  policy: arn:aws:organizations::111122223333:policy/o-x/service_control_policy/p-1\n\n"
            "Evidence\n  AWS request authorization details (verified)\n\n"
            "NEXT STEP\n  Policy arn:aws:organizations::111122223333:policy/o-x/service_control_policy/p-1 denies "
            "this explicitly. An identity-policy Allow will not override this. Ask the AWS Organizations "
            "administrator to review the service control policy.\n"
            "  owner: the AWS Organizations administrator (service control policies)\n\n"
            "Request 2\n  action: s3:PutObject\n  resource: not reported by AWS\n\n"
            "Reason\n  no identity-based policy allows the action\n\n"
            "Evidence\n  IAM policy simulation (simulated)\n\n"
            "NEXT STEP\n  If this access is expected, ask an administrator to add an identity-policy Allow for the "
            "reported action and resource.\n"
            "  owner: an IAM administrator of the principal's account (its identity-based policies)\n\n"
            "Important\n  first note\n\n");
}

TEST(TextReport, VerboseLayoutWithSeveralChecks)
{
  const std::string verbose = report::render_text_report(two_checks(), Verbosity::verbose);
  EXPECT_EQ(verbose,
            "\nDENIED: 2 authorization checks\n\n"
            "AWS error\n  AccessDenied: denied\n\n"
            "User\n  arn:aws:iam::123456789012:user/bob\n  account: 123456789012\n\n"
            "Request 1\n  action: unknown\n  resource: arn:aws:s3:::b\n\n"
            "Reason\n  explicit deny: a service control policy blocks the action\n"
            "  policy: arn:aws:organizations::111122223333:policy/o-x/service_control_policy/p-1\n\n"
            "Evidence\n  AWS request authorization details (verified)\n\n"
            "NEXT STEP\n  Policy arn:aws:organizations::111122223333:policy/o-x/service_control_policy/p-1 denies "
            "this explicitly. An identity-policy Allow will not override this. Ask the AWS Organizations "
            "administrator to review the service control policy.\n"
            "  owner: the AWS Organizations administrator (service control policies)\n\n"
            "Request 2\n  action: s3:PutObject\n  resource: not reported by AWS\n\n"
            "Reason\n  no identity-based policy allows the action\n\n"
            "Evidence\n  IAM policy simulation (simulated)\n\n"
            "Could not verify runtime context\n  aws:SourceVpce\n\n"
            "NEXT STEP\n  If this access is expected, ask an administrator to add an identity-policy Allow for the "
            "reported action and resource.\n"
            "  owner: an IAM administrator of the principal's account (its identity-based policies)\n\n"
            "Administrator handoff\n  principal: arn:aws:iam::123456789012:user/bob\n  action: s3:PutObject\n"
            "  resource: not reported by AWS\n\n"
            "Credential source\n  AWS_PROFILE=dev\n\n"
            "Important\n  first note\n\n");
  // Every line of the default report is in the verbose one, in the same order.
  const std::string standard = report::render_text_report(two_checks(), Verbosity::standard);
  std::size_t from = 0;
  for (std::size_t start = 0; start < standard.size();) {
    const std::size_t end = standard.find('\n', start);
    const std::string line = standard.substr(start, end - start + 1);
    const std::size_t found = verbose.find(line, from);
    ASSERT_NE(found, std::string::npos) << line;
    from = found + line.size();
    start = end + 1;
  }
}

TEST(TextReport, AllowedSimulationAndPolicyCheckAndNoFindings)
{
  std::vector<AuthorizationFinding> findings;
  findings.push_back(finding("s3:GetObject", "arn:aws:s3:::b/k", std::nullopt, Confidence::simulated,
                             EvidenceSource::policy_simulation, Decision::allowed));
  Diagnosis allowed = assemble_diagnosis(1, FailureKind::authorization, std::nullopt, denied("m"), findings, {}, {});
  // The default report says what the evidence says about the layer.
  EXPECT_EQ(report::render_text_report(allowed, Verbosity::standard),
            "\nDENIED: s3:GetObject on arn:aws:s3:::b/k\n\n"
            "Reason\n  not known: IAM's simulation allows this request for your identity policies, so a policy that "
            "the simulation cannot see denies it: the bucket policy, a KMS key policy, a VPC endpoint policy, a "
            "resource control policy or a session policy.\n\n"
            "Evidence\n  IAM policy simulation (simulated)\n\n"
            "NEXT STEP\n  Ask the owner of the resource to review its resource-based policy (the bucket or KMS key "
            "policy); if it allows the request, review the VPC endpoint policy, the organization's resource control "
            "policies and the session policy.\n"
            "  owner: the owner of the resource (its resource-based policy)\n\n");

  findings = {finding("s3:GetObject", std::nullopt, DenialCause::missing_identity_allow, Confidence::reported,
                      EvidenceSource::aws_error)};
  Diagnosis checked = assemble_diagnosis(1, FailureKind::authorization, std::nullopt, denied("m"), findings, {}, {});
  checked.remediation.front().policy_validation = PolicyCheck{PolicyCheckStatus::unavailable, "Detail.", {"object"}};
  EXPECT_EQ(report::render_text_report(checked, Verbosity::standard),
            "\nDENIED: s3:GetObject\n\n"
            "Reason\n  no identity-based policy allows the action\n\n"
            "Evidence\n  AWS error response (reported by AWS)\n\n"
            "NEXT STEP\n  If this access is expected, ask an administrator to add an identity-policy Allow for the "
            "reported action and resource.\n"
            "  owner: an IAM administrator of the principal's account (its identity-based policies)\n\n"
            "Policy resource check\n  not verified: Detail.\n\n");

  // Without findings: offline, deniscope can ask AWS; after asking, an administrator looks further.
  Diagnosis offline = assemble_diagnosis(1, FailureKind::authorization, std::nullopt, denied("m"), {}, {"n1"}, {});
  EXPECT_EQ(report::render_text_report(offline, Verbosity::standard),
            "\nACCESS DENIED\n\nAccessDenied: m\n\n"
            "Reason\n  not known: AWS did not say which action or policy denied the request.\n\n"
            "NEXT STEP\n  Let deniscope ask AWS: run the command as deniscope run -- aws ..., or pipe its error to "
            "deniscope explain --follow-up.\n\n"
            "Important\n  n1\n\n");
  Diagnosis asked = assemble_diagnosis(1, FailureKind::authorization, std::nullopt, denied("m"), {}, {"n1"}, "src");
  EXPECT_EQ(report::render_text_report(asked, Verbosity::standard),
            "\nACCESS DENIED\n\nAccessDenied: m\n\n"
            "Reason\n  not known: AWS did not say which action or policy denied the request.\n\n"
            "NEXT STEP\n  Ask an AWS administrator of the account to look up the denied request in AWS CloudTrail.\n"
            "  owner: an AWS administrator of the account\n\n"
            "Important\n  n1\n\n");
}

TEST(TextReport, NonAuthorizationLayouts)
{
  model::ParsedError invalid;
  invalid.code = "InvalidClientTokenId";
  invalid.message = "The security token included in the request is invalid.";
  EXPECT_EQ(report::render_text_report(
              assemble_diagnosis(255, FailureKind::authentication, std::nullopt, invalid, {}, {}, {}), Verbosity::verbose),
            "\nAUTHENTICATION FAILURE\n\nInvalidClientTokenId: The security token included in the request is "
            "invalid.\n\nThis is not evidence that an IAM permission is missing.\n\n"
            "NEXT STEP\n  Renew or replace the credentials the command used (aws configure list shows where the AWS "
            "CLI finds them).\n");
  // An empty standard error: no error line at all.
  EXPECT_EQ(report::render_text_report(assemble_diagnosis(4, FailureKind::other, std::nullopt, std::nullopt, {}, {}, {}),
                                       Verbosity::standard),
            "\nCOMMAND FAILED\n\ndeniscope found no reliable evidence of an IAM denial.\n");
}

TEST(Assembly, MasksOutsideTextAndDerivesRemediation)
{
  std::vector<AuthorizationFinding> findings = {
    finding("s3:GetObject", std::nullopt, DenialCause::missing_identity_allow, Confidence::reported, EvidenceSource::aws_error),
    finding("s3:GetObject", "r", DenialCause::unknown, Confidence::incomplete, EvidenceSource::aws_error),
    finding("s3:GetObject", "r", std::nullopt, Confidence::simulated, EvidenceSource::policy_simulation),
    finding("kms:Decrypt", "k", DenialCause::kms_key_policy, Confidence::reported, EvidenceSource::aws_error),
  };
  auto identity = model::parse_principal_arn("arn:aws:iam::AKIAIOSFODNN7EXAMPLE:user/AKIAIOSFODNN7EXAMPLE");
  const Diagnosis d = assemble_diagnosis(1, FailureKind::authorization, identity,
                                         denied("key AKIAIOSFODNN7EXAMPLE here"), findings, {"a\rb"}, std::nullopt);
  EXPECT_EQ(d.result, "denied");
  EXPECT_EQ(d.error->message, "key [REDACTED_ACCESS_KEY] here");
  EXPECT_EQ(d.identity->account_id, "[REDACTED_ACCESS_KEY]");
  EXPECT_EQ(d.identity->user_name, "[REDACTED_ACCESS_KEY]");
  EXPECT_EQ(d.notes, std::vector<std::string>{"a\xEF\xBF\xBD" "b"});
  ASSERT_EQ(d.remediation.size(), 2u);
  EXPECT_FALSE(d.remediation[0].candidate_policy);
  EXPECT_EQ(d.remediation[1].action, "kms:Decrypt");
}

TEST(JsonReport, WritesKeysInOrderAndLeavesOutAbsentValues)
{
  std::vector<AuthorizationFinding> findings = {finding("s3:GetObject", "arn:aws:s3:::b/k",
                                                        DenialCause::missing_identity_allow, Confidence::reported,
                                                        EvidenceSource::aws_error)};
  model::ParsedError parsed = denied("line\nwith \"quote\"\x01");
  parsed.request_id = "R1";
  const Diagnosis d = assemble_diagnosis(-5, FailureKind::authorization,
                                         model::parse_principal_arn("arn:aws:iam::123456789012:weird"), parsed, findings,
                                         {}, std::nullopt);
  EXPECT_EQ(report::render_diagnosis_json(d),
            R"({
  "schema_version": 1,
  "result": "denied",
  "exit_code": -5,
  "failure_kind": "authorization",
  "identity": {
    "account_id": "123456789012",
    "arn": "arn:aws:iam::123456789012:weird",
    "principal_type": "unknown"
  },
  "error": {
    "code": "AccessDenied",
    "message": "line\nwith \"quote\"�",
    "request_id": "R1"
  },
  "authorization": [
    {
      "action": "s3:GetObject",
      "resource": "arn:aws:s3:::b/k",
      "decision": "implicit_deny",
      "cause": "missing_identity_allow",
      "evidence_source": "aws_error",
      "confidence": "reported"
    }
  ],
  "remediation": [
    {
      "action": "s3:GetObject",
      "resource": "arn:aws:s3:::b/k",
      "guidance": "If this access is expected, ask an administrator to add an identity-policy Allow for the reported action and resource.",
      "candidate_policy": {
        "Version": "2012-10-17",
        "Statement": [
          {
            "Effect": "Allow",
            "Action": "s3:GetObject",
            "Resource": "arn:aws:s3:::b/k"
          }
        ]
      }
    }
  ]
}
)");
}

TEST(Redaction, ReplacesIdentifiersAndMergesNotes)
{
  std::vector<AuthorizationFinding> findings = {
    finding("s3:GetObject", "arn:aws:s3:::b/k", DenialCause::missing_identity_allow, Confidence::reported,
            EvidenceSource::aws_error),
    finding("s3:ListBucket", "*", DenialCause::missing_identity_allow, Confidence::reported, EvidenceSource::aws_error),
  };
  findings[0].policy = "arn:aws:iam::123456789012:policy/P";
  // Missing context values can name accounts and principals too.
  findings[0].missing_context = {"aws:SourceVpce", "aws:ResourceTag/alice-project", "arn:aws:iam::123456789012:user/alice",
                                 "s3:x-amz-acl: bucket-owner-full-control"};
  model::ParsedError parsed = denied("secret detail");
  parsed.request_id = "R1";
  Diagnosis d = redact_diagnosis(assemble_diagnosis(
    1, FailureKind::authorization, model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/Admin/alice"),
    parsed, findings, {"one", "two", "three"}, "AWS CLI --profile prod"));
  EXPECT_EQ(d.identity->arn, "arn:aws:sts::<account-id-1>:assumed-role/<role-1>/<session-1>");
  EXPECT_EQ(d.identity->account_id, "<account-id-1>");
  EXPECT_EQ(d.identity->role_name, "<role-1>");
  EXPECT_EQ(d.identity->session_name, "<session-1>");
  EXPECT_EQ(d.error->code, "AccessDenied");
  EXPECT_EQ(d.error->message, "AWS error message redacted; rerun without --redact to view it.");
  EXPECT_EQ(d.error->request_id, "<request-id>");
  EXPECT_EQ(d.authorization[0].resource, "<resource-1>");
  EXPECT_EQ(d.authorization[0].policy, "<policy-arn-1>");
  EXPECT_EQ(d.authorization[1].resource, "*");
  EXPECT_TRUE(d.authorization[0].missing_context.empty());
  EXPECT_EQ(d.remediation[0].candidate_policy->Statement[0].Resource, "<resource-1>");
  EXPECT_EQ(d.remediation[0].candidate_policy->Statement[0].Action, "s3:GetObject");
  EXPECT_EQ(d.remediation[1].candidate_policy->Statement[0].Resource, "*");
  EXPECT_EQ(d.credential_source, "AWS credentials (details redacted)");
  EXPECT_EQ(d.notes, (std::vector<std::string>{
                       "Additional diagnostic detail redacted.",
                       "Identifiers were redacted; rerun without --redact before sending an access request to an "
                       "administrator."}));
  EXPECT_EQ(redact_diagnosis(Diagnosis{}).notes.size(), 1u);
}

TEST(Redaction, NumbersEachValueByFirstAppearance)
{
  // A cross-account denial: the caller's account, a key in another account,
  // a bucket, and the key again.
  std::vector<AuthorizationFinding> findings = {
    finding("kms:Decrypt", "arn:aws:kms:us-east-1:210987654321:key/abc", DenialCause::kms_key_policy,
            Confidence::reported, EvidenceSource::aws_error),
    finding("s3:GetObject", "arn:aws:s3:::b/k", DenialCause::missing_identity_allow, Confidence::reported,
            EvidenceSource::aws_error),
    finding("kms:GenerateDataKey", "arn:aws:kms:us-east-1:210987654321:key/abc", DenialCause::kms_key_policy,
            Confidence::reported, EvidenceSource::aws_error),
    // The candidate escapes the key's "*": still the same resource.
    finding("s3:GetObject", "arn:aws:s3:::b/*", DenialCause::missing_identity_allow, Confidence::reported,
            EvidenceSource::aws_error),
  };
  const auto caller = model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/Admin/alice");
  std::vector<std::string> notes = {*model::account_mismatch_note(caller, findings[0].resource), "other detail"};
  Diagnosis d = redact_diagnosis(
    assemble_diagnosis(1, FailureKind::authorization, caller, denied("m"), findings, notes, std::nullopt));
  EXPECT_EQ(d.identity->account_id, "<account-id-1>");
  EXPECT_EQ(d.authorization[0].resource, "<resource-1>");
  EXPECT_EQ(d.authorization[1].resource, "<resource-2>");
  EXPECT_EQ(d.authorization[2].resource, "<resource-1>");
  EXPECT_EQ(d.authorization[3].resource, "<resource-3>");
  ASSERT_TRUE(d.remediation[3].candidate_policy);
  EXPECT_EQ(d.remediation[3].candidate_policy->Statement[0].Resource, "<resource-3>");
  EXPECT_EQ(d.notes, (std::vector<std::string>{
                       "Caller account <account-id-1> differs from target resource account <account-id-2>; check the "
                       "selected profile or cross-account access.",
                       "Additional diagnostic detail redacted.",
                       "Identifiers were redacted; rerun without --redact before sending an access request to an "
                       "administrator."}));
}

TEST(JsonWriter, EscapesAtEveryOffsetOfLongStrings)
{
  // Plain bytes are passed over sixteen at a time: a special byte at any
  // offset of a long string must still be escaped.
  const std::pair<char, std::string> specials[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1F', "\\u001f"},
  };
  for (const auto& [special, escape] : specials) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      std::string text(40, 'a');
      text[offset] = special;
      util::StringSink sink;
      report::JsonWriter writer(sink);
      writer.string(text);
      writer.finish();
      SCOPED_TRACE(offset);
      EXPECT_EQ(sink.text(), "\"" + std::string(offset, 'a') + escape + std::string(39 - offset, 'a') + "\"\n");
    }
  }
}

TEST(TextReport, ThrottlingLayoutIsTheSameVerboseOrNot)
{
  // IAM's answer after the AWS CLI's retries (vectordotdev/vector#12790).
  model::ParsedError throttled;
  throttled.code = "Throttling";
  throttled.message = "Rate exceeded";
  const Diagnosis d = assemble_diagnosis(254, FailureKind::throttling, std::nullopt, throttled, {}, {}, {});
  const std::string expected = "\nAWS REQUEST THROTTLED\n\nThrottling: Rate exceeded\n\n"
                               "AWS limited the request rate, not the permissions: retry with backoff, use the AWS "
                               "CLI's adaptive retry mode (AWS_RETRY_MODE=adaptive) or lower the request rate.\n";
  EXPECT_EQ(report::render_text_report(d, Verbosity::standard), expected);
  EXPECT_EQ(report::render_text_report(d, Verbosity::verbose), expected);
  EXPECT_EQ(report::render_diagnosis_json(d), "{\n"
                                              "  \"schema_version\": 1,\n"
                                              "  \"result\": \"throttled\",\n"
                                              "  \"exit_code\": 254,\n"
                                              "  \"failure_kind\": \"throttling\",\n"
                                              "  \"error\": {\n"
                                              "    \"code\": \"Throttling\",\n"
                                              "    \"message\": \"Rate exceeded\"\n"
                                              "  }\n"
                                              "}\n");
}

TEST(TextReport, VerboseShowsWhatTheDecodedMessageSays)
{
  AuthorizationFinding decoded = finding("ec2:RunInstances", "arn:aws:ec2:us-east-1:111122223333:instance/*",
                                         DenialCause::unknown, Confidence::verified,
                                         EvidenceSource::decoded_authorization_message, Decision::explicit_deny);
  decoded.matched_statements = {"VisualEditor0 (DENY)"};
  decoded.request_context = {"ec2:InstanceType: t2.micro", "aws:SourceIp: AKIAIOSFODNN7EXAMPLE"};
  const Diagnosis d = assemble_diagnosis(254, FailureKind::authorization, std::nullopt, denied("m"), {decoded}, {}, {});
  const std::string verbose = report::render_text_report(d, Verbosity::verbose);
  EXPECT_NE(verbose.find("Evidence\n  AWS decoded authorization message (verified)\n\n"
                         "Matched policy statements\n  VisualEditor0 (DENY)\n\n"
                         "Request context\n  ec2:InstanceType: t2.micro\n"),
            std::string::npos)
    << verbose;
  // Outside text: masked like every other.
  EXPECT_EQ(verbose.find("AKIAIOSFODNN7EXAMPLE"), std::string::npos) << verbose;
  // Neither the default layout nor the JSON object shows them.
  EXPECT_EQ(report::render_text_report(d, Verbosity::standard).find("VisualEditor0"), std::string::npos);
  EXPECT_EQ(report::render_diagnosis_json(d).find("VisualEditor0"), std::string::npos);
  // Redaction drops them: they name accounts, principals and resources.
  EXPECT_EQ(report::render_text_report(redact_diagnosis(d), Verbosity::verbose).find("t2.micro"), std::string::npos);
}

// Every value of the record that an outside text or an AWS answer filled in
// stays on its own line: a line break or a bidirectional control in it is
// shown escaped, so it cannot forge a line of the report or reorder one.
TEST(TextReport, ValuesCannotForgeOrReorderLines)
{
  const std::string forged = "x\n+ ALLOWED  iam:*\t\xE2\x80\xAE" "y";
  const std::string shown = "x\\n+ ALLOWED  iam:*\\t\\u202Ey";
  AuthorizationFinding denied_finding = finding("s3:GetObject" + forged, "arn:aws:s3:::b/" + forged,
                                                DenialCause::missing_identity_allow, Confidence::verified,
                                                EvidenceSource::decoded_authorization_message);
  denied_finding.policy = "arn:aws:iam::123456789012:policy/" + forged;
  denied_finding.matched_statements = {"Sid" + forged};
  denied_finding.request_context = {"aws:username: " + forged};
  denied_finding.missing_context = {"aws:SourceVpce" + forged};
  AuthorizationFinding second = denied_finding;
  second.cause = DenialCause::service_control_policy;
  for (std::vector<AuthorizationFinding> findings :
       {std::vector<AuthorizationFinding>{denied_finding}, std::vector<AuthorizationFinding>{denied_finding, second}}) {
    model::ParsedError parsed = denied("line one\nline two \xE2\x80\xAE");
    parsed.code = "AccessDenied" + forged;
    const Diagnosis d = assemble_diagnosis(
      1, FailureKind::authorization, model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/r/" + forged),
      parsed, std::move(findings), {"note " + forged}, "AWS_PROFILE=" + forged);
    for (Verbosity verbosity : {Verbosity::standard, Verbosity::verbose}) {
      const std::string text = report::render_text_report(d, verbosity);
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find("\n+ ALLOWED"), std::string::npos);
      EXPECT_EQ(text.find('\t'), std::string::npos);
      EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos);
      EXPECT_NE(text.find(shown), std::string::npos);
    }
    // The Markdown layout escapes them the same way.
    const std::string markdown = report::render_markdown_report(d);
    EXPECT_EQ(markdown.find("\n+ ALLOWED"), std::string::npos) << markdown;
    EXPECT_EQ(markdown.find("\xE2\x80\xAE"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find(shown), std::string::npos) << markdown;
  }
  // The error message keeps its own line breaks; only what would reorder a
  // line is escaped. Its code is one line.
  model::ParsedError parsed = denied("line one\nline two \xE2\x80\xAE");
  parsed.code = "AccessDenied" + forged;
  const Diagnosis unexplained =
    assemble_diagnosis(1, FailureKind::authorization, std::nullopt, parsed, {}, {}, std::nullopt);
  for (Verbosity verbosity : {Verbosity::standard, Verbosity::verbose}) {
    const std::string text = report::render_text_report(unexplained, verbosity);
    EXPECT_NE(text.find("AccessDenied" + shown + ": line one\nline two \\u202E\n"), std::string::npos) << text;
  }
}

namespace {

constexpr const char* kOuArn = "arn:aws:organizations::111111111111:ou/o-exampleorgid/ou-examplerootid111-exampleouid111";
constexpr const char* kBoundaryArn = "arn:aws:iam::123456789012:policy/DeveloperBoundary";

AuthorizationFinding details_finding(DenialCause cause, Decision decision)
{
  return finding("s3:GetObject", "arn:aws:s3:::example-reports/2026/q3.csv", cause, Confidence::verified,
                 EvidenceSource::request_authorization_details, decision);
}

Diagnosis diagnosis_of(AuthorizationFinding f)
{
  return assemble_diagnosis(254, FailureKind::authorization,
                            model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/DataReader/alice"),
                            denied("denied"), {std::move(f)}, {}, std::nullopt);
}

OutsideJson text_value(std::string text)
{
  OutsideJson v;
  v.kind = OutsideJson::Kind::string;
  v.text = std::move(text);
  return v;
}

OutsideJson object_of(std::vector<std::pair<std::string, OutsideJson>> members)
{
  OutsideJson v;
  v.kind = OutsideJson::Kind::object;
  for (auto& [name, value] : members) {
    v.names.push_back(name);
    v.elements.push_back(std::move(value));
  }
  return v;
}

} // namespace

TEST(LayerGuidance, NamesWhoMustActAndWhere)
{
  AuthorizationFinding scp_deny = details_finding(DenialCause::service_control_policy, Decision::explicit_deny);
  scp_deny.policy = "arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/p-examplepol";
  scp_deny.statement_ids = {"DenyS3OutsideEU", "DenyReports"};
  scp_deny.attached_to = kOuArn;
  AuthorizationFinding scp_missing = details_finding(DenialCause::service_control_policy, Decision::implicit_deny);
  scp_missing.attached_to = kOuArn;
  AuthorizationFinding boundary = details_finding(DenialCause::permissions_boundary, Decision::implicit_deny);
  boundary.policy = kBoundaryArn;
  AuthorizationFinding grant = details_finding(DenialCause::kms_key_policy, Decision::explicit_deny);
  grant.policy = "grant:0a1b2c";
  grant.grant_id = "0a1b2c3d4e5f";
  // The same cause stated by the error text alone keeps the general advice.
  AuthorizationFinding stated = finding("s3:GetObject", "arn:aws:s3:::b", DenialCause::permissions_boundary,
                                        Confidence::reported, EvidenceSource::aws_error);
  stated.policy = kBoundaryArn;

  struct Case
  {
    const char* name;
    AuthorizationFinding finding;
    std::string guidance;
    bool candidate;
    std::optional<std::string> candidate_for;
  };
  const std::vector<Case> cases = {
    {"SCP explicit deny: statements, policy, target; no Allow", scp_deny,
     "Statements DenyS3OutsideEU and DenyReports of "
     "arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/p-examplepol (an SCP attached to "
     "ou-examplerootid111-exampleouid111) deny this explicitly. An identity-policy Allow will not override this. Ask "
     "the AWS Organizations administrator to review the service control policy.",
     false, std::nullopt},
    {"SCP implicit deny: where no policy allows it", scp_missing,
     "No service control policy attached to ou-examplerootid111-exampleouid111 (" + std::string(kOuArn) +
       ") allows s3:GetObject. An identity-policy Allow will not override this: ask the AWS Organizations "
       "administrator to allow it there.",
     false, std::nullopt},
    {"boundary implicit deny: the Allow is a candidate for the boundary", boundary,
     "The permissions boundary " + std::string(kBoundaryArn) +
       " does not allow s3:GetObject. Ask its owner to add the candidate Allow to the boundary; the identity policy "
       "must allow it too.",
     true, kBoundaryArn},
    {"a KMS grant is named as a grant", grant,
     "Policy KMS grant 0a1b2c3d4e5f denies this explicitly. Ask the KMS key administrator to review the key policy; "
     "an identity-policy Allow alone may not grant access.",
     false, std::nullopt},
    {"stated by the text", stated,
     "An identity-policy Allow alone will not fix this. Ask the boundary owner to permit the action, then verify the "
     "identity policy also allows it.",
     false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Remediation> r = model::remediation_for(c.finding);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->guidance, c.guidance);
    EXPECT_EQ(r->candidate_policy.has_value(), c.candidate);
    EXPECT_EQ(r->candidate_for, c.candidate_for);
  }
}

TEST(TextReport, NamesTheLayerAWSEvaluated)
{
  AuthorizationFinding scp = details_finding(DenialCause::service_control_policy, Decision::explicit_deny);
  scp.policy = "arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/p-examplepol";
  scp.statement_ids = {"DenyS3OutsideEU"};
  scp.attached_to = kOuArn;
  scp.checks = {"SERVICE_CONTROL_POLICY ou-examplerootid111-exampleouid111: EXPLICIT_DENY (decides)", "PRINCIPAL: ALLOW"};
  const std::string standard = report::render_text_report(diagnosis_of(scp), Verbosity::standard);
  EXPECT_NE(standard.find("Reason\n  explicit deny: a service control policy blocks the action\n"
                          "  policy: arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/"
                          "p-examplepol\n"
                          "  statement: DenyS3OutsideEU\n"
                          "  where: an SCP attached to ou-examplerootid111-exampleouid111\n\n"),
            std::string::npos)
    << standard;
  // The chain of checks is for --verbose.
  EXPECT_EQ(standard.find("PRINCIPAL: ALLOW"), std::string::npos);
  const std::string verbose = report::render_text_report(diagnosis_of(scp), Verbosity::verbose);
  EXPECT_NE(verbose.find("Authorization checks\n"
                         "  SERVICE_CONTROL_POLICY ou-examplerootid111-exampleouid111: EXPLICIT_DENY (decides)\n"
                         "  PRINCIPAL: ALLOW\n\n"),
            std::string::npos)
    << verbose;

  AuthorizationFinding boundary = details_finding(DenialCause::permissions_boundary, Decision::implicit_deny);
  boundary.policy = kBoundaryArn;
  const std::string handoff = report::render_text_report(diagnosis_of(boundary), Verbosity::standard);
  EXPECT_NE(handoff.find("  Missing: s3:GetObject on arn:aws:s3:::example-reports/2026/q3.csv\n"
                         "  Add to the permissions boundary: arn:aws:iam::123456789012:policy/DeveloperBoundary\n"),
            std::string::npos)
    << handoff;
  const std::string json = report::render_diagnosis_json(diagnosis_of(boundary));
  EXPECT_NE(json.find("\"candidate_for\": \"arn:aws:iam::123456789012:policy/DeveloperBoundary\""), std::string::npos);

  // The Markdown for a ticket names the same.
  const std::string markdown = report::render_markdown_report(diagnosis_of(scp));
  for (const char* line : {"- **Statements:** `DenyS3OutsideEU`\n",
                           "- **Attached to:** `arn:aws:organizations::111111111111:ou/o-exampleorgid/"
                           "ou-examplerootid111-exampleouid111`\n"}) {
    EXPECT_NE(markdown.find(line), std::string::npos) << line << markdown;
  }
  EXPECT_NE(report::render_markdown_report(diagnosis_of(boundary))
              .find("**Candidate for the permissions boundary** `arn:aws:iam::123456789012:policy/DeveloperBoundary`"),
            std::string::npos);
}

TEST(Redaction, EvaluatedStatementsKeepTheirGrammarOnly)
{
  AuthorizationFinding f = details_finding(DenialCause::service_control_policy, Decision::explicit_deny);
  f.policy = "arn:aws:organizations::111111111111:policy/o-exampleorgid/service_control_policy/p-examplepol";
  f.statement_ids = {"DenyReports"};
  f.attached_to = kOuArn;
  f.checks = {"RESOURCE_CONTROL_POLICY r-examplerootid111: NO_IMPACT", "SERVICE_CONTROL_POLICY 111122223333: ALLOW",
              "SERVICE_CONTROL_POLICY ou-examplerootid111-exampleouid111: EXPLICIT_DENY (decides)", "PRINCIPAL: ALLOW"};
  OutsideJson principal = object_of({{"AWS", text_value("arn:aws:iam::444455556666:role/Deploy")}});
  OutsideJson age;
  age.kind = OutsideJson::Kind::number;
  age.text = "3600";
  f.evaluated_statements = {object_of({
    {"Sid", text_value("DenyReports")},
    {"Effect", text_value("Deny")},
    {"NotPrincipal", principal},
    {"Action", text_value("s3:*")},
    {"Resource", text_value("arn:aws:s3:::example-reports/*")},
    {"Condition", object_of({{"StringNotEquals", object_of({{"aws:PrincipalAccount", text_value("123456789012")}})},
                             {"NumericLessThan", object_of({{"aws:MultiFactorAuthAge", age}})}})},
    // A secret in outside text is masked whatever the options.
    {"Comment", text_value("key AKIAIOSFODNN7EXAMPLE")},
  })};
  const Diagnosis plain = diagnosis_of(f);
  const std::string masked = report::render_diagnosis_json(plain);
  EXPECT_EQ(masked.find("AKIAIOSFODNN7EXAMPLE"), std::string::npos) << masked;
  EXPECT_NE(masked.find("\"aws:MultiFactorAuthAge\": 3600"), std::string::npos) << masked;

  const Diagnosis d = redact_diagnosis(plain);
  const AuthorizationFinding& r = d.authorization[0];
  EXPECT_EQ(r.policy, "<policy-arn-1>");
  EXPECT_EQ(r.statement_ids, std::vector<std::string>{"<sid-1>"});
  // The caller's account is <account-id-1>; the management account of the
  // organization another.
  EXPECT_EQ(r.attached_to, "arn:aws:organizations::<account-id-2>:ou/<organization-id-1>/<ou-id-1>");
  EXPECT_EQ(r.checks, (std::vector<std::string>{"RESOURCE_CONTROL_POLICY <root-id-1>: NO_IMPACT",
                                                 "SERVICE_CONTROL_POLICY <account-id-3>: ALLOW",
                                                 "SERVICE_CONTROL_POLICY <ou-id-1>: EXPLICIT_DENY (decides)",
                                                 "PRINCIPAL: ALLOW"}));
  const std::string json = report::render_diagnosis_json(d);
  // The same Sid and account keep their placeholders across the report.
  for (const char* kept : {"\"Sid\": \"<sid-1>\"", "\"Effect\": \"Deny\"", "\"AWS\": \"arn:aws:iam::<account-id-4>:role/<role-2>\"",
                           "\"Action\": \"s3:*\"", "\"Resource\": \"<resource-2>\"",
                           "\"aws:PrincipalAccount\": \"<account-id-1>\"", "\"aws:MultiFactorAuthAge\": 3600"}) {
    EXPECT_NE(json.find(kept), std::string::npos) << kept << "\n" << json;
  }
  for (const char* gone : {"123456789012", "111111111111", "444455556666", "DenyReports", "example-reports", "p-examplepol",
                           "ou-examplerootid111"}) {
    EXPECT_EQ(json.find(gone), std::string::npos) << gone << "\n" << json;
  }
  const std::string text = report::render_text_report(d, Verbosity::verbose);
  EXPECT_NE(text.find("(an SCP attached to <ou-id-1>) denies this explicitly."), std::string::npos) << text;
}
