#include "permissions/resource_types.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

ServiceResource type(const char* name, std::vector<std::string> formats)
{
  return {name, std::move(formats)};
}

TEST(ResourceTypes, TheFormatWithTheMostLiteralCharactersWins)
{
  // ARN formats as the reference spells them (tests/fixtures/reference).
  ServiceReference reference;
  reference.Name = "s3";
  reference.Resources = {
      type("accesspoint", {"arn:${Partition}:s3:${Region}:${Account}:accesspoint/${AccessPointName}"}),
      type("bucket", {"arn:${Partition}:s3:::${BucketName}"}),
      type("object", {"arn:${Partition}:s3:::${BucketName}/${ObjectName}"}),
      // Two types of one shape: a tie keeps both.
      type("twin-a", {"arn:${Partition}:s3:::twin/${Name}"}),
      type("twin-b", {"arn:${Partition}:s3:::twin/${Id}", "arn:${Partition}:s3:::twin-b/${Id}"}),
      type("broken", {"arn:${Partition}:s3:::${Unclosed"}),
  };
  const ResourceTypeMatcher matcher(reference);
  struct Case
  {
    const char* resource;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {"arn:aws:s3:::example-reports", {"bucket"}},
      {"arn:aws:s3:::example-reports/2026/q3.csv", {"object"}},
      {"arn:aws-cn:s3:::example-reports/*", {"object"}},
      {"arn:aws:s3:us-east-1:123456789012:accesspoint/reports", {"accesspoint"}},
      {"arn:aws:s3:::twin/x", {"twin-a", "twin-b"}},
      {"arn:aws:s3:::twin-b/x", {"twin-b"}},
      {"arn:aws:sqs:us-east-1:123456789012:queue", {}},
      {"arn:aws:s3:::with space", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    EXPECT_EQ(matcher.types_of(c.resource), c.types);
  }
}

} // namespace
} // namespace permissions
