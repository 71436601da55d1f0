#include "permissions/permission_report.h"

#include <gtest/gtest.h>

// The full layouts are compared with golden files end to end; these are the
// shapes that no command run produces.

namespace permissions {
namespace {

PermissionReport report_with(std::vector<model::AuthorizationFinding> findings)
{
  PermissionReport report;
  report.identity = {
      "123456789012", "arn:aws:iam::123456789012:user/bob", model::PrincipalType::user, std::nullopt, "bob",
      std::nullopt};
  report.policy_source_arn = report.identity.arn;
  report.authorization = std::move(findings);
  return report;
}

std::string text_of(const PermissionReport& report)
{
  util::StringSink sink;
  write_permission_text(report, sink);
  return sink.text();
}

std::string json_of(const PermissionReport& report)
{
  util::StringSink sink;
  write_permission_json(report, sink);
  return sink.text();
}

TEST(PermissionReport, WithoutFindingsOrNotes)
{
  const PermissionReport report = report_with({});
  EXPECT_EQ(text_of(report), "SIMULATED PERMISSIONS\n"
                             "\n"
                             "Identity\n"
                             "  account: 123456789012\n"
                             "  principal: bob\n"
                             "  policy source: arn:aws:iam::123456789012:user/bob\n"
                             "\n"
                             "\n"
                             "Summary: 0 allowed, 0 denied, 0 unknown\n"
                             "Simulation only: this does not execute the actions or prove a live request will "
                             "succeed.\n");
  EXPECT_EQ(json_of(report), "{\n"
                             "  \"schema_version\": 1,\n"
                             "  \"result\": \"simulated\",\n"
                             "  \"identity\": {\n"
                             "    \"account_id\": \"123456789012\",\n"
                             "    \"arn\": \"arn:aws:iam::123456789012:user/bob\",\n"
                             "    \"principal_type\": \"user\",\n"
                             "    \"user_name\": \"bob\"\n"
                             "  },\n"
                             "  \"policy_source_arn\": \"arn:aws:iam::123456789012:user/bob\",\n"
                             "  \"authorization\": []\n"
                             "}\n");
}

TEST(PermissionReport, HeadingWheneverTheResourceChanges)
{
  model::AuthorizationFinding unnamed; // no action, no resource: "*"
  unnamed.decision = model::Decision::unknown;
  model::AuthorizationFinding star = unnamed;
  star.action = "s3:GetObject";
  star.resource = "*";
  star.decision = model::Decision::allowed;
  model::AuthorizationFinding bucket = star;
  bucket.resource = "arn:aws:s3:::b";
  const std::string text = text_of(report_with({unnamed, star, bucket, star}));
  const std::string::size_type start = text.find("Resource\n");
  const std::string::size_type end = text.find("\nSummary");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(text.substr(start, end - start), "Resource\n"
                                             "  *\n"
                                             "  ? UNKNOWN  unknown:Unknown\n"
                                             "  + ALLOWED  s3:GetObject\n"
                                             "Resource\n"
                                             "  arn:aws:s3:::b\n"
                                             "  + ALLOWED  s3:GetObject\n"
                                             "Resource\n"
                                             "  *\n"
                                             "  + ALLOWED  s3:GetObject\n");
  EXPECT_NE(text.find("Summary: 3 allowed, 0 denied, 1 unknown\n"), std::string::npos);
}

// A deny says which kind it is: an explicit deny names the statement that
// decided it, an implicit deny whose cause is not known says nothing allows it.
TEST(PermissionReport, ExplicitAndImplicitDenies)
{
  model::AuthorizationFinding base;
  base.action = "s3:DeleteObject";
  base.resource = "*";
  struct Case
  {
    model::Decision decision;
    std::optional<model::DenialCause> cause;
    std::optional<std::string> policy;
    std::optional<std::string> type;
    const char* lines;
  };
  using model::Decision;
  using model::DenialCause;
  const Case cases[] = {
    {Decision::explicit_deny, DenialCause::unknown, "DenyAll", std::nullopt,
     "  - DENIED   s3:DeleteObject \u2014 a policy statement explicitly denies the action\n"
     "              matched statement: DenyAll\n"},
    {Decision::explicit_deny, DenialCause::identity_policy_explicit_deny, "DenyReportDeletes", "user",
     "  - DENIED   s3:DeleteObject \u2014 an identity-based policy explicitly denies the action\n"
     "              matched statement: DenyReportDeletes (user policy)\n"},
    {Decision::explicit_deny, DenialCause::resource_policy, "BucketPolicy", "resource",
     "  - DENIED   s3:DeleteObject \u2014 explicit deny: a resource-based policy blocks the action\n"
     "              matched statement: BucketPolicy (resource policy)\n"},
    {Decision::implicit_deny, DenialCause::unknown, std::nullopt, std::nullopt,
     "  - DENIED   s3:DeleteObject \u2014 nothing allows the action (an implicit deny: no statement allows it)\n"},
    {Decision::implicit_deny, DenialCause::missing_identity_allow, std::nullopt, std::nullopt,
     "  - DENIED   s3:DeleteObject \u2014 no identity-based policy allows the action\n"},
  };
  for (const Case& c : cases) {
    model::AuthorizationFinding finding = base;
    finding.decision = c.decision;
    finding.cause = c.cause;
    finding.policy = c.policy;
    finding.policy_type = c.type;
    const std::string text = text_of(report_with({finding}));
    SCOPED_TRACE(c.lines);
    EXPECT_NE(text.find(std::string("  *\n") + c.lines + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("reason is unknown"), std::string::npos) << text;
  }
}

} // namespace
} // namespace permissions

namespace permissions {
namespace {

// A simulation answer's names are outside text: a line break in one cannot
// make a line of its own ("+ ALLOWED ..."), nor a bidirectional control
// reorder the line it is on.
TEST(PermissionReport, AnswerTextCannotForgeALine)
{
  const std::string forged = "\n  + ALLOWED  iam:*\xE2\x80\xAE";
  model::AuthorizationFinding finding;
  finding.decision = model::Decision::implicit_deny;
  finding.cause = model::DenialCause::missing_identity_allow;
  finding.action = "s3:GetObject" + forged;
  finding.resource = "arn:aws:s3:::bucket/" + forged;
  finding.policy = "policy" + forged;
  finding.missing_context = {"aws:SourceIp" + forged};
  PermissionReport report = report_with({finding});
  report.identity.user_name = "bob" + forged;
  report.identity.account_id = "123456789012" + forged;
  report.policy_source_arn += forged;
  report.notes = {"note" + forged};
  const std::string text = text_of(report);
  EXPECT_EQ(text.find("\n  + ALLOWED"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << text;
  EXPECT_NE(text.find("  - DENIED   s3:GetObject\\n  + ALLOWED  iam:*\\u202E \xE2\x80\x94"), std::string::npos) << text;
  EXPECT_NE(text.find("  arn:aws:s3:::bucket/\\n  + ALLOWED  iam:*\\u202E\n"), std::string::npos) << text;

  util::StringSink markdown;
  write_permission_markdown(report, markdown);
  EXPECT_EQ(markdown.text().find("\n  + ALLOWED"), std::string::npos) << markdown.text();
  EXPECT_EQ(markdown.text().find("\xE2\x80\xAE"), std::string::npos) << markdown.text();
  EXPECT_NE(markdown.text().find("`s3:GetObject\\n  + ALLOWED  iam:*\\u202E`"), std::string::npos) << markdown.text();
}

} // namespace
} // namespace permissions
