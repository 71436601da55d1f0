#pragma once

// What a denied AWS CLI command asked for, read from its own command line when
// the error text names no action or resource: many denials say no more than
// "Access Denied", and S3 answers a denied HEAD request with a bare
// "Forbidden".

#include "runner/aws_cli_context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aws {

struct InferredRequest
{
  std::optional<std::string> action;
  std::optional<std::string> resource;
  // The operation was the one the SDK's own record of its calls names as the
  // failing call, not a guess from the command line.
  bool from_sdk_record = false;

  bool operator==(const InferredRequest&) const = default;
};

// `command` holds the words from the service word on (runner::command_words);
// `operation` is the API operation the error names, if any. S3 commands give
// the S3 action and, where the command line determines it, the bucket or
// object ARN in the partition of the context's region; other services give
// "prefix:Operation" from the operation alone.
InferredRequest infer_request(const std::vector<std::string>& command, const runner::AwsCliContext& context,
                              const std::optional<std::string>& operation);

// The IAM action (without its "s3:") an S3 operation needs; the operations
// not listed are their own action name.
std::string s3_action_for_operation(const std::string& operation);

// The IAM service prefix of an AWS CLI service word; none for services whose
// actions are not named after their operations.
std::optional<std::string> iam_prefix_of_cli_service(std::string_view service);

// The partition of a region name: aws-cn, aws-us-gov, the isolated ones, else aws.
std::string_view partition_of_region(std::string_view region);

} // namespace aws
