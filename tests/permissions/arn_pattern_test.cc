#include "permissions/arn_pattern.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

TEST(ArnFormatPattern, MatchesWholeArnsOfRealFormats)
{
  struct Case
  {
    const char* format;
    std::string resource;
    bool matches;
  };
  const std::string object = "arn:${Partition}:s3:::${BucketName}/${ObjectName}";
  const std::string bucket = "arn:${Partition}:s3:::${BucketName}";
  const std::string instance = "arn:${Partition}:ec2:${Region}:${Account}:instance/${InstanceId}";
  const std::string image = "arn:${Partition}:ec2:${Region}::image/${ImageId}";
  const std::string key = "arn:${Partition}:kms:${Region}:${Account}:key/${KeyId}";
  const std::string role = "arn:${Partition}:iam::${Account}:role/${RoleNameWithPath}";
  const Case cases[] = {
      {object.c_str(), "arn:aws:s3:::my-bucket/reports/2024.csv", true},
      {object.c_str(), "arn:aws:s3:::my-bucket/", false},
      {object.c_str(), "arn:aws:s3:::my-bucket", false},
      {object.c_str(), "arn:aws:s3:::my-bucket/my report.csv", false},           // white space
      {object.c_str(), "arn:aws:s3:::my-bucket/my\xC2\xA0report.csv", false},    // Unicode white space
      {object.c_str(), "arn:aws:s3:::my-bucket/r\xC3\xA9sum\xC3\xA9.pdf", true}, // other Unicode
      {object.c_str(), "arn:aws:s3:::my-bucket/*", true},
      {bucket.c_str(), "arn:aws:s3:::my-bucket", true},
      {bucket.c_str(), "arn:aws:s3:::my-bucket/report.csv", true}, // a bucket name may hold "/"
      {bucket.c_str(), "arn::s3:::my-bucket", false},              // the partition is never empty
      {bucket.c_str(), "arn:aws:s3:::my-bucket\n", false},         // "$" is the very end
      {bucket.c_str(), " arn:aws:s3:::my-bucket", false},
      {instance.c_str(), "arn:aws:ec2:us-east-1:123456789012:instance/i-0abcd1234efgh5678", true},
      {instance.c_str(), "arn:aws-us-gov:ec2:::instance/i-0abcd1234efgh5678", true}, // region and account may be empty
      {instance.c_str(), "arn:aws:ec2:us-east-1:123456789012:volume/vol-1", false},
      {instance.c_str(), "arn:aws:ec2:us:east:1:123456789012:instance/i-1", false},
      {image.c_str(), "arn:aws:ec2:us-east-1::image/ami-0abcdef1234567890", true},
      {image.c_str(), "arn:aws:ec2:us-east-1:123456789012:image/ami-0abcdef1234567890", false},
      {key.c_str(), "arn:aws:kms:eu-west-1:111122223333:key/1234abcd-12ab-34cd-56ef-1234567890ab", true},
      {key.c_str(), "arn:aws:kms:eu-west-1:111122223333:alias/my-key", false},
      {role.c_str(), "arn:aws:iam::123456789012:role/service-role/my-role", true},
      {role.c_str(), "arn:aws:iam::123456789012:role/my-role", true},
      {role.c_str(), "arn:aws:iam::123456789012:user/my-role", false},
      // Literal parts match only themselves; placeholder names are case-sensitive.
      {"arn:aws:execute-api:*:a.b/(x)", "arn:aws:execute-api:*:a.b/(x)", true},
      {"arn:aws:execute-api:*:a.b/(x)", "arn:aws:execute-api:e:aXb/(x)", false},
      {"arn:aws:s3:${region}:${Account}:x", "arn:aws:s3::1:x", false},
      {"arn:aws:s3:${region}:${Account}:x", "arn:aws:s3:r:1:x", true},
      {"arn:aws:s3:::${BucketName", "arn:aws:s3:::${BucketName", false}, // malformed: never matches
      {"arn:aws:${}:x", "arn:aws:s:x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " ~ " + c.resource);
    EXPECT_EQ(arn_format_matches(c.format, c.resource), c.matches);
  }
}

TEST(ArnFormatPattern, MalformedFormatHasNoPattern)
{
  EXPECT_FALSE(arn_format_pattern("arn:${Partition}:s3:::${BucketName"));
  EXPECT_FALSE(arn_format_pattern("arn:${Partition"));
  EXPECT_EQ(arn_format_pattern("arn"), "^arn$");
  EXPECT_EQ(arn_format_pattern("${Partition}${Region}"), "^[^:]+[^:]*$");
  EXPECT_EQ(arn_format_pattern("a}b"), "^a\\}b$");
}

TEST(ArnFormatPattern, LongResourcesStayLinear)
{
  const std::string format = "arn:${Partition}:s3:::${BucketName}/${ObjectName}";
  const std::string long_name(1024 * 1024, 'a');
  EXPECT_TRUE(arn_format_matches(format, "arn:aws:s3:::" + long_name + "/" + long_name));
  EXPECT_FALSE(arn_format_matches(format, "arn:aws:s3:::" + long_name + "/" + long_name + " "));
  const std::string slashes(1024 * 1024, '/');
  EXPECT_FALSE(arn_format_matches(format, "arn:aws:s3:::" + slashes + " "));
}

} // namespace
} // namespace permissions
