/*
 * Checks, from one table, which AWS region is read out of an error: a region in the parsed
 * resource ARN comes first, and without one the text is searched for an endpoint host or a console
 * link that names it. Each row starts from a new parsed error with at most its resource set, so
 * rows do not affect each other.
 */
#include "aws/text_region.h"

#include <gtest/gtest.h>

namespace {

TEST(RegionNamedIn, ResourceArnThenEndpointHostThenDetailsUrl)
{
  struct Case
  {
    // Null leaves the parsed error without a resource, so the text alone decides.
    const char* resource;
    std::string text;
    std::optional<std::string> region;
  };
  // The region stands in both the host and the query, so this row cannot show which was read; the
  // eu-north-1 row can, as its host names none.
  const std::string details =
      "Go to https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/"
      "EXAMPLE for complete details";
  const Case cases[] = {
      // A regional ARN wins over every host.
      {"arn:aws:kms:eu-central-1:123456789012:key/1234", "https://sts.us-west-2.amazonaws.com/", "eu-central-1"},
      {"arn:aws-us-gov:ses:us-gov-west-1:123456789012:identity/a", "", "us-gov-west-1"},
      // Global and regionless ARNs name none.
      {"arn:aws:s3:::example-reports/2026/q3.csv", "", std::nullopt},
      {"arn:aws:iam::123456789012:role/Deploy", "", std::nullopt},
      {"arn:aws:kms:*:123456789012:key/1", "", std::nullopt},
      {nullptr, "Error executing \"GetObject\" on \"https://example.s3.eu-west-2.amazonaws.com/k\"", "eu-west-2"},
      {nullptr, "POST https://sts.ap-southeast-4.amazonaws.com/ 403", "ap-southeast-4"},
      {nullptr, "https://s3-us-west-2.amazonaws.com/bucket", "us-west-2"},
      {nullptr, "https://dynamodb.cn-north-1.amazonaws.com.cn/", "cn-north-1"},
      // A global endpoint, and look-alikes.
      {nullptr, "https://s3.amazonaws.com/bucket and https://iam.amazonaws.com/", std::nullopt},
      {nullptr, "https://s3-external-1.amazonaws.com/", std::nullopt},
      {nullptr, details, "us-east-1"},
      {nullptr, "see https://console.aws.amazon.com/iam/home?region=eu-north-1#/roles", "eu-north-1"},
      {nullptr, "?region=eu-north-1x", std::nullopt},
      {nullptr, "region=eu-west-1 with no URL before it", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    model::ParsedError parsed;
    if (c.resource != nullptr) {
      parsed.resource = c.resource;
    }
    EXPECT_EQ(aws::region_named_in(parsed, c.text), c.region);
  }
}

} // namespace
