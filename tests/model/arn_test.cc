#include "model/arn.h"

#include <gtest/gtest.h>

using model::parse_principal_arn;
using model::policy_source_arn;
using model::PrincipalType;

TEST(ParsePrincipalArn, ReadsEveryForm)
{
  struct Case
  {
    std::string arn;
    PrincipalType type;
    std::optional<std::string> role;
    std::optional<std::string> user;
    std::optional<std::string> session;
    std::optional<std::string> source;
  };
  const Case cases[] = {
    {"arn:aws:sts::123456789012:assumed-role/Admin/alice", PrincipalType::assumed_role, "Admin", std::nullopt, "alice",
     "arn:aws:iam::123456789012:role/Admin"},
    {"arn:aws-cn:sts::123456789012:assumed-role/Admin/alice", PrincipalType::assumed_role, "Admin", std::nullopt,
     "alice", "arn:aws-cn:iam::123456789012:role/Admin"},
    {"arn:aws:sts::123456789012:assumed-role/team/app/s1", PrincipalType::assumed_role, "team/app", std::nullopt, "s1",
     "arn:aws:iam::123456789012:role/team/app"},
    {"arn:aws:iam::123456789012:role/service-role/deploy", PrincipalType::role, "service-role/deploy", std::nullopt,
     std::nullopt, "arn:aws:iam::123456789012:role/service-role/deploy"},
    {"arn:aws:iam::123456789012:user/bob", PrincipalType::user, std::nullopt, "bob", std::nullopt,
     "arn:aws:iam::123456789012:user/bob"},
    {"arn:aws:sts::123456789012:federated-user/carol", PrincipalType::federated_user, std::nullopt, "carol",
     std::nullopt, std::nullopt},
    {"arn:aws:iam::123456789012:root", PrincipalType::root, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"arn:aws:iam::123456789012:rootx", PrincipalType::unknown, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"arn:aws:sts::123456789012:assumed-role/OnlyRole", PrincipalType::unknown, std::nullopt, std::nullopt,
     std::nullopt, std::nullopt},
    {"arn:aws:iam::123456789012:role/", PrincipalType::role, "", std::nullopt, std::nullopt,
     "arn:aws:iam::123456789012:role/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arn);
    const auto identity = parse_principal_arn(c.arn);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->account_id, "123456789012");
    EXPECT_EQ(identity->arn, c.arn);
    EXPECT_EQ(identity->principal_type, c.type);
    EXPECT_EQ(identity->role_name, c.role);
    EXPECT_EQ(identity->user_name, c.user);
    EXPECT_EQ(identity->session_name, c.session);
    EXPECT_EQ(policy_source_arn(*identity), c.source);
  }
}

TEST(ParsePrincipalArn, RejectsOtherArns)
{
  for (const char* text : {"arn:aws:s3:::bucket/key", "arn:aws:iam::123456789012", "ARN:aws:iam::1:user/x",
                           "arn:aws:IAM::1:user/x", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_principal_arn(text));
  }
}

TEST(AccountMismatchNote, NamesBothAccountsOnlyForAnotherTwelveDigitAccount)
{
  const auto caller = parse_principal_arn("arn:aws:iam::123456789012:user/bob");
  EXPECT_EQ(model::account_mismatch_note(caller, "arn:aws:kms:us-east-1:210987654321:key/abc"),
            "Caller account 123456789012 differs from target resource account 210987654321; check the selected "
            "profile or cross-account access.");
  EXPECT_FALSE(model::account_mismatch_note(caller, "arn:aws:kms:us-east-1:123456789012:key/abc"));
  EXPECT_FALSE(model::account_mismatch_note(caller, "arn:aws:kms:us-east-1:21098765432x:key/abc"));
  EXPECT_FALSE(model::account_mismatch_note(caller, "arn:aws:s3:::bucket"));
  EXPECT_FALSE(model::account_mismatch_note(caller, std::nullopt));
  EXPECT_FALSE(model::account_mismatch_note(std::nullopt, "arn:aws:kms:us-east-1:210987654321:key/abc"));
}
