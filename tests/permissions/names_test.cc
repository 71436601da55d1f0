#include "permissions/names.h"

#include <gtest/gtest.h>

using permissions::normalize_action;
using permissions::validate_resources;
using permissions::validate_service_prefix;

namespace {

std::string outcome(const util::Result<std::string>& result)
{
  return result ? *result : "error: " + result.error();
}

} // namespace

TEST(ValidateServicePrefix, LowerCasesNameCharactersAndRejectsTheRest)
{
  const std::string bad = "error: Service must be an IAM service prefix such as s3, ec2, or secretsmanager.";
  const std::pair<std::string, std::string> cases[] = {
    {"S3", "s3"}, {"secretsmanager", "secretsmanager"}, {"vpc-lattice", "vpc-lattice"},
    {"", bad}, {"s3 ", bad}, {"s3_x", bad}, {"s3*", bad}, {"s\xC3\xA9", bad},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(outcome(validate_service_prefix(input)), expected);
  }
}

TEST(NormalizeAction, ChecksPrefixThenNameThenService)
{
  struct Case
  {
    std::string action;
    std::optional<std::string_view> service;
    std::string expected;
  };
  const Case cases[] = {
    {"S3:GetObject", std::nullopt, "s3:GetObject"},
    {"s3:getobject", std::nullopt, "s3:getobject"},
    {"vpc-lattice:AssociateViaAWSService-EventsAndStates", std::nullopt,
     "vpc-lattice:AssociateViaAWSService-EventsAndStates"},
    {"GetObject", std::nullopt, "error: Action must include its service prefix, for example s3:GetObject."},
    {"GetObject", "s3", "s3:GetObject"},
    {"Get*", "s3", "error: Invalid IAM action: Get*"},
    {"s3:Get*", std::nullopt, "error: Invalid IAM action: s3:Get*"},
    {"s3:*", std::nullopt, "error: Invalid IAM action: s3:*"},
    {"s3:", std::nullopt, "error: Invalid IAM action: s3:"},
    {"s3:a:b", std::nullopt, "error: Invalid IAM action: s3:a:b"},
    {"ec2:DescribeInstances", "s3",
     "error: Action ec2:DescribeInstances does not belong to requested service s3."},
    {"EC2:DescribeInstances", "ec2", "ec2:DescribeInstances"},
    {"s_3:Get*", std::nullopt,
     "error: Service must be an IAM service prefix such as s3, ec2, or secretsmanager."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(outcome(normalize_action(c.action, c.service)), c.expected);
  }
}

TEST(ValidateResources, LimitsCountLengthAndControlCharacters)
{
  const std::string bad = "Each resource must be * or a non-empty ARN of at most 2048 characters.";

  auto none = validate_resources({});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::vector<std::string>{"*"});

  EXPECT_TRUE(validate_resources(std::vector<std::string>(25, "*")));
  auto many = validate_resources(std::vector<std::string>(26, "*"));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), "At most 25 resources can be simulated in one command.");

  auto kept = validate_resources({"b", "a", "b"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<std::string>{"b", "a", "b"}));

  EXPECT_TRUE(validate_resources({std::string(2048, 'a')}));
  for (const std::string& resource :
       {std::string(2049, 'a'), std::string(), std::string("a\tb"), std::string("a\nb"),
        std::string("a\xC2\x85"), std::string("a\x7F")}) {
    SCOPED_TRACE(resource.size());
    auto result = validate_resources({resource});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), bad);
  }
}
