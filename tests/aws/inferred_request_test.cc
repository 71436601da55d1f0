#include "aws/inferred_request.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> words(std::string_view line)
{
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t space = line.find(' ', at);
    out.emplace_back(line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
    at = space == std::string_view::npos ? line.size() : space + 1;
  }
  return out;
}

} // namespace

TEST(InferRequest, ReadsS3CommandLines)
{
  struct Case
  {
    std::string command;
    std::optional<std::string> region;
    std::optional<std::string> operation;
    std::optional<std::string> action;
    std::optional<std::string> resource;
  };
  const Case cases[] = {
    // `aws s3 cp` asks for the object's head first.
    {"s3 cp s3://example-reports/2026/q3.csv ./q3.csv", std::nullopt, "HeadObject", "s3:GetObject",
     "arn:aws:s3:::example-reports/2026/q3.csv"},
    {"s3 cp s3://example-reports/2026/q3.csv - --quiet", std::nullopt, "GetObject", "s3:GetObject",
     "arn:aws:s3:::example-reports/2026/q3.csv"},
    // An upload into a folder takes the file's name.
    {"s3 cp ./out/report.csv s3://example-reports/2026/ --sse aws:kms", "eu-west-1", "PutObject", "s3:PutObject",
     "arn:aws:s3:::example-reports/2026/report.csv"},
    {"s3 cp ./report.csv s3://example-reports", std::nullopt, "CreateMultipartUpload", "s3:PutObject",
     "arn:aws:s3:::example-reports/report.csv"},
    // A copy between buckets reads one and writes the other.
    {"s3 cp s3://a/k s3://b/k2", std::nullopt, "CopyObject", "s3:PutObject", "arn:aws:s3:::b/k2"},
    {"s3 cp s3://a/k s3://b/k2", std::nullopt, "HeadObject", "s3:GetObject", "arn:aws:s3:::a/k"},
    // A move deletes its source.
    {"s3 mv s3://a/k ./k", std::nullopt, "DeleteObject", "s3:DeleteObject", "arn:aws:s3:::a/k"},
    {"s3 rm s3://a/old.log", std::nullopt, "DeleteObject", "s3:DeleteObject", "arn:aws:s3:::a/old.log"},
    // Listing needs the bucket; which objects a recursive command touches is unknown.
    {"s3 ls s3://a/logs/ --recursive", std::nullopt, "ListObjectsV2", "s3:ListBucket", "arn:aws:s3:::a"},
    {"s3 sync ./site s3://a/site --delete", std::nullopt, "ListObjectsV2", "s3:ListBucket", "arn:aws:s3:::a"},
    {"s3 sync ./site s3://a/site", std::nullopt, "PutObject", "s3:PutObject", std::nullopt},
    {"s3 rm s3://a/logs/ --recursive", std::nullopt, "DeleteObject", "s3:DeleteObject", std::nullopt},
    {"s3 ls", std::nullopt, "ListBuckets", "s3:ListAllMyBuckets", "*"},
    // The partition follows the region.
    {"s3 cp s3://a/k .", "cn-north-1", "HeadObject", "s3:GetObject", "arn:aws-cn:s3:::a/k"},
    {"s3 cp s3://a/k .", "us-gov-west-1", "HeadObject", "s3:GetObject", "arn:aws-us-gov:s3:::a/k"},
    // A command line read wrongly infers nothing rather than a wrong object.
    {"s3 cp --unknown-flag s3://a/k ./k", std::nullopt, "HeadObject", "s3:GetObject", std::nullopt},
    {"s3 cp s3://arn:aws:s3:us-west-2:123456789012:accesspoint/ap/k ./k", std::nullopt, "HeadObject",
     "s3:GetObject", std::nullopt},
    // s3api: --bucket and --key.
    {"s3api get-object --bucket example-reports --key 2026/q3.csv out.csv", std::nullopt, "GetObject",
     "s3:GetObject", "arn:aws:s3:::example-reports/2026/q3.csv"},
    {"s3api head-object --bucket=b --key=k", std::nullopt, std::nullopt, "s3:GetObject", "arn:aws:s3:::b/k"},
    {"s3api list-objects-v2 --bucket b --prefix p/", std::nullopt, std::nullopt, "s3:ListBucket",
     "arn:aws:s3:::b"},
    {"s3api put-bucket-policy --bucket b --policy file://p.json", "us-gov-east-1", "PutBucketPolicy",
     "s3:PutBucketPolicy", "arn:aws-us-gov:s3:::b"},
    {"s3api get-bucket-encryption --bucket b", std::nullopt, "GetBucketEncryption",
     "s3:GetEncryptionConfiguration", "arn:aws:s3:::b"},
    {"s3api get-object-acl --bucket b --key k", std::nullopt, "GetObjectAcl", "s3:GetObjectAcl",
     "arn:aws:s3:::b/k"},
    {"s3api delete-objects --bucket b --delete file://keys.json", std::nullopt, "DeleteObjects", "s3:DeleteObject",
     std::nullopt},
    {"s3api list-buckets", std::nullopt, "ListBuckets", "s3:ListAllMyBuckets", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    runner::AwsCliContext context;
    context.executable = "aws";
    context.region = c.region;
    const aws::InferredRequest inferred = aws::infer_request(words(c.command), context, c.operation);
    EXPECT_EQ(inferred.action, c.action);
    EXPECT_EQ(inferred.resource, c.resource);
  }
}

TEST(InferRequest, OtherServicesNameTheirOperation)
{
  struct Case
  {
    std::string command;
    std::optional<std::string> operation;
    std::optional<std::string> action;
  };
  const Case cases[] = {
    {"ssm get-parameter --name /app/db", "GetParameter", "ssm:GetParameter"},
    {"elbv2 describe-load-balancers", "DescribeLoadBalancers", "elasticloadbalancing:DescribeLoadBalancers"},
    {"stepfunctions start-execution --state-machine-arn x", "StartExecution", "states:StartExecution"},
    {"lambda invoke --function-name f out.json", "Invoke", "lambda:InvokeFunction"},
    {"ec2 describe-instances", "DescribeInstances", "ec2:DescribeInstances"},
    // Without an operation in the error, nothing; API Gateway's actions are HTTP verbs.
    {"ec2 describe-instances", std::nullopt, std::nullopt},
    {"apigateway get-rest-apis", "GetRestApis", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const aws::InferredRequest inferred = aws::infer_request(words(c.command), runner::AwsCliContext{}, c.operation);
    EXPECT_EQ(inferred.action, c.action);
    EXPECT_FALSE(inferred.resource);
  }
  EXPECT_EQ(aws::infer_request({}, runner::AwsCliContext{}, std::string("GetObject")), aws::InferredRequest{});
}
