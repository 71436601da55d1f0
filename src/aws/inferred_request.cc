#include "aws/inferred_request.h"

#include "util/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace aws {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// AWS CLI service words whose IAM service prefix is another word (the
// prefixes of the Service Authorization Reference). The rest are their own prefix.
constexpr std::array kCliServicePrefixes = {
  Pair{"s3api", "s3"},
  Pair{"s3control", "s3"},
  Pair{"elb", "elasticloadbalancing"},
  Pair{"elbv2", "elasticloadbalancing"},
  Pair{"stepfunctions", "states"},
  Pair{"efs", "elasticfilesystem"},
  Pair{"emr", "elasticmapreduce"},
  Pair{"configservice", "config"},
  Pair{"deploy", "codedeploy"},
  Pair{"opensearch", "es"},
  Pair{"sesv2", "ses"},
  Pair{"dynamodbstreams", "dynamodb"},
  Pair{"resourcegroupstaggingapi", "tag"},
  Pair{"sagemaker-runtime", "sagemaker"},
  Pair{"bedrock-runtime", "bedrock"},
  Pair{"bedrock-agent-runtime", "bedrock"},
  Pair{"iot-data", "iot"},
  Pair{"lex-models", "lex"},
  Pair{"lex-runtime", "lex"},
  Pair{"lexv2-models", "lex"},
  Pair{"lexv2-runtime", "lex"},
  Pair{"timestream-query", "timestream"},
  Pair{"timestream-write", "timestream"},
  Pair{"sso-admin", "sso"},
};
// Services whose IAM actions are not named after their operations (API
// Gateway authorizes HTTP verbs), or that IAM does not authorize at all.
constexpr std::array kServicesWithoutOperationActions = {
  std::string_view("apigateway"), std::string_view("apigatewayv2"), std::string_view("sso"),
  std::string_view("sso-oidc"),
};
// Operations whose IAM action has another name, outside S3.
constexpr std::array kOperationActions = {
  Pair{"lambda:Invoke", "lambda:InvokeFunction"},
  Pair{"lambda:InvokeWithResponseStream", "lambda:InvokeFunction"},
};

// High-level `aws s3` flags that take no value; every other option is taken
// to take one. A command line read wrongly gives a number of positional
// words that does not fit its command, and nothing is inferred.
constexpr std::array kS3Flags = {
  std::string_view("--recursive"), std::string_view("--dryrun"), std::string_view("--quiet"),
  std::string_view("--only-show-errors"), std::string_view("--no-progress"), std::string_view("--follow-symlinks"),
  std::string_view("--no-follow-symlinks"), std::string_view("--no-guess-mime-type"), std::string_view("--delete"),
  std::string_view("--exact-timestamps"), std::string_view("--size-only"), std::string_view("--human-readable"),
  std::string_view("--summarize"), std::string_view("--force"), std::string_view("--ignore-glacier-warnings"),
  std::string_view("--force-glacier-transfer"), std::string_view("--no-overwrite"), std::string_view("--debug"),
  std::string_view("--no-verify-ssl"), std::string_view("--no-paginate"), std::string_view("--no-cli-pager"),
  std::string_view("--cli-auto-prompt"), std::string_view("--no-cli-auto-prompt"),
};

template<std::size_t N> bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words)
{
  return std::find(words.begin(), words.end(), word) != words.end();
}

struct S3Location
{
  std::string bucket;
  std::string key;
};

// "s3://bucket/key"; an access point ARN or an empty bucket is not read.
std::optional<S3Location> s3_location(std::string_view word)
{
  constexpr std::string_view scheme = "s3://";
  if (!util::starts_with(word, scheme)) {
    return std::nullopt;
  }
  word.remove_prefix(scheme.size());
  const std::size_t slash = word.find('/');
  S3Location location{std::string(word.substr(0, slash)),
                      slash == std::string_view::npos ? std::string() : std::string(word.substr(slash + 1))};
  if (location.bucket.empty() || util::starts_with(location.bucket, "arn:")) {
    return std::nullopt;
  }
  return location;
}

std::string_view base_name(std::string_view path)
{
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string bucket_arn(std::string_view partition, std::string_view bucket)
{
  return "arn:" + std::string(partition) + ":s3:::" + std::string(bucket);
}

std::string object_arn(std::string_view partition, std::string_view bucket, std::string_view key)
{
  return bucket_arn(partition, bucket) + "/" + std::string(key);
}

enum class S3Scope { account, bucket, object };

// What an S3 action acts on: ListAllMyBuckets on no bucket, the Bucket and
// bucket-configuration actions on a bucket, the object actions on an object.
S3Scope scope_of(std::string_view action_name)
{
  if (action_name == "ListAllMyBuckets") {
    return S3Scope::account;
  }
  if (util::contains(action_name, "Bucket")) {
    return S3Scope::bucket;
  }
  if (util::contains(action_name, "Object") || action_name == "AbortMultipartUpload" ||
      action_name == "ListMultipartUploadParts") {
    return S3Scope::object;
  }
  return S3Scope::bucket;
}

// "get-object" -> "GetObject", "list-objects-v2" -> "ListObjectsV2".
std::string operation_of_command_word(std::string_view word)
{
  std::string name;
  bool upper = true;
  for (char c : word) {
    if (c == '-') {
      upper = true;
      continue;
    }
    name.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return name;
}

// The value of `--name VALUE` or `--name=VALUE` among the arguments.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::string_view name)
{
  const std::string with_equals = std::string(name) + "=";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == name && i + 1 < arguments.size()) {
      return arguments[i + 1];
    }
    if (util::starts_with(arguments[i], with_equals)) {
      return arguments[i].substr(with_equals.size());
    }
  }
  return std::nullopt;
}

std::optional<std::string> s3api_resource(const std::vector<std::string>& arguments, S3Scope scope,
                                          std::string_view partition)
{
  if (scope == S3Scope::account) {
    return "*";
  }
  const std::optional<std::string> bucket = option_value(arguments, "--bucket");
  if (!bucket || bucket->empty() || util::starts_with(*bucket, "arn:")) {
    return std::nullopt;
  }
  if (scope == S3Scope::bucket) {
    return bucket_arn(partition, *bucket);
  }
  const std::optional<std::string> key = option_value(arguments, "--key");
  if (!key || key->empty()) {
    return std::nullopt;
  }
  return object_arn(partition, *bucket, *key);
}

// The operations of a copy or a move that act on its source: fetching,
// listing, and the delete that ends a move.
bool acts_on_source(std::string_view operation)
{
  return operation == "HeadObject" || operation == "GetObject" || operation == "ListObjectsV2" ||
         operation == "ListObjects" || operation == "GetObjectTagging" || operation == "GetObjectAcl" ||
         operation == "DeleteObject";
}

// The paths of an `aws s3` command, and whether it is --recursive.
struct S3Paths
{
  std::vector<std::string_view> positional;
  bool recursive = false;
};

S3Paths s3_paths(const std::vector<std::string>& arguments)
{
  S3Paths paths;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (util::starts_with(word, "--")) {
      paths.recursive = paths.recursive || word == "--recursive";
      if (!is_one_of(word, kS3Flags) && word.find('=') == std::string::npos) {
        ++i;
      }
      continue;
    }
    paths.positional.push_back(word);
  }
  return paths;
}

// How many paths the command takes when it names a bucket or an object;
// none for a command that does not, or is not known.
std::optional<std::size_t> expected_paths(std::string_view command, const S3Paths& paths)
{
  std::size_t expected = 2;
  if (command == "rm" || command == "mb" || command == "rb") {
    expected = 1;
  } else if (command == "ls") {
    expected = paths.positional.empty() ? 0 : 1;
  } else if (command != "cp" && command != "mv" && command != "sync") {
    return std::nullopt;
  }
  if (paths.positional.size() != expected || expected == 0) {
    return std::nullopt;
  }
  return expected;
}

// `aws s3 cp|mv|rm|sync|ls` (and mb, rb): the bucket or object the operation
// that failed acted on.
std::optional<std::string> s3_command_resource(const std::vector<std::string>& arguments, std::string_view command,
                                               std::string_view operation, S3Scope scope, std::string_view partition)
{
  if (scope == S3Scope::account) {
    return "*";
  }
  const S3Paths paths = s3_paths(arguments);
  const std::optional<std::size_t> expected = expected_paths(command, paths);
  if (!expected) {
    return std::nullopt;
  }
  const std::vector<std::string_view>& positional = paths.positional;
  const bool recursive = paths.recursive;

  // A copy reads its source and writes its destination; mv also deletes its source.
  const bool source_side = *expected == 1 || acts_on_source(operation);
  const std::string_view target = source_side ? positional.front() : positional.back();
  std::optional<S3Location> location = s3_location(target);
  if (scope == S3Scope::bucket) {
    // sync lists both sides; the bucket is on the side that is in S3.
    if (!location) {
      location = s3_location(source_side ? positional.back() : positional.front());
    }
    return location ? std::optional<std::string>(bucket_arn(partition, location->bucket)) : std::nullopt;
  }
  if (!location) {
    return std::nullopt;
  }
  // Which objects a recursive copy or a sync touches is not on the command line.
  if (recursive || command == "sync" || command == "ls" || command == "mb" || command == "rb") {
    return std::nullopt;
  }
  std::string key = location->key;
  if (key.empty() || key.back() == '/') {
    // A destination that names a folder takes the source's file name.
    if (source_side || positional.front() == "-") {
      return std::nullopt;
    }
    key += std::string(base_name(positional.front()));
  }
  if (key.empty()) {
    return std::nullopt;
  }
  return object_arn(partition, location->bucket, key);
}

InferredRequest infer_s3_request(const std::vector<std::string>& command, const runner::AwsCliContext& context,
                                 std::optional<std::string> operation)
{
  InferredRequest request;
  const bool api = command[0] == "s3api";
  if (!operation && api && command.size() > 1) {
    operation = operation_of_command_word(command[1]);
  }
  if (!operation || operation->empty()) {
    return request;
  }
  const std::string name = s3_action_for_operation(*operation);
  request.action = "s3:" + name;
  if (command.size() < 2) {
    return request;
  }
  const std::vector<std::string> arguments(command.begin() + 2, command.end());
  const std::string_view partition = partition_of_region(context.region.value_or(""));
  request.resource = api ? s3api_resource(arguments, scope_of(name), partition)
                         : s3_command_resource(arguments, command[1], *operation, scope_of(name), partition);
  return request;
}

} // namespace

std::string s3_action_for_operation(const std::string& operation)
{
  // S3 operations whose IAM action has another name.
  static constexpr std::array kOperations = {
    Pair{"ListObjectsV2", "ListBucket"},
    Pair{"ListObjects", "ListBucket"},
    Pair{"HeadObject", "GetObject"},
    Pair{"HeadBucket", "ListBucket"},
    Pair{"ListBuckets", "ListAllMyBuckets"},
    Pair{"ListObjectVersions", "ListBucketVersions"},
    Pair{"DeleteObjects", "DeleteObject"},
    Pair{"CreateMultipartUpload", "PutObject"},
    Pair{"UploadPart", "PutObject"},
    Pair{"CompleteMultipartUpload", "PutObject"},
    Pair{"CopyObject", "PutObject"},
    Pair{"UploadPartCopy", "PutObject"},
    Pair{"SelectObjectContent", "GetObject"},
    Pair{"ListParts", "ListMultipartUploadParts"},
    Pair{"ListMultipartUploads", "ListBucketMultipartUploads"},
    Pair{"GetBucketCors", "GetBucketCORS"},
    Pair{"PutBucketCors", "PutBucketCORS"},
    Pair{"DeleteBucketCors", "PutBucketCORS"},
    Pair{"GetBucketEncryption", "GetEncryptionConfiguration"},
    Pair{"PutBucketEncryption", "PutEncryptionConfiguration"},
    Pair{"DeleteBucketEncryption", "PutEncryptionConfiguration"},
    Pair{"GetBucketLifecycleConfiguration", "GetLifecycleConfiguration"},
    Pair{"PutBucketLifecycleConfiguration", "PutLifecycleConfiguration"},
    Pair{"DeleteBucketLifecycle", "PutLifecycleConfiguration"},
    Pair{"GetBucketReplication", "GetReplicationConfiguration"},
    Pair{"PutBucketReplication", "PutReplicationConfiguration"},
    Pair{"DeleteBucketReplication", "PutReplicationConfiguration"},
    Pair{"GetBucketNotificationConfiguration", "GetBucketNotification"},
    Pair{"PutBucketNotificationConfiguration", "PutBucketNotification"},
    Pair{"DeleteBucketTagging", "PutBucketTagging"},
    Pair{"GetPublicAccessBlock", "GetBucketPublicAccessBlock"},
    Pair{"PutPublicAccessBlock", "PutBucketPublicAccessBlock"},
    Pair{"DeletePublicAccessBlock", "PutBucketPublicAccessBlock"},
    Pair{"GetObjectLockConfiguration", "GetBucketObjectLockConfiguration"},
    Pair{"PutObjectLockConfiguration", "PutBucketObjectLockConfiguration"},
  };
  for (const auto& [op, action] : kOperations) {
    if (operation == op) {
      return std::string(action);
    }
  }
  return operation;
}

std::optional<std::string> iam_prefix_of_cli_service(std::string_view service)
{
  if (service.empty() || is_one_of(service, kServicesWithoutOperationActions)) {
    return std::nullopt;
  }
  for (const auto& [word, prefix] : kCliServicePrefixes) {
    if (service == word) {
      return std::string(prefix);
    }
  }
  return std::string(service);
}

std::string_view partition_of_region(std::string_view region)
{
  if (util::starts_with(region, "cn-")) {
    return "aws-cn";
  }
  if (util::starts_with(region, "us-gov-")) {
    return "aws-us-gov";
  }
  if (util::starts_with(region, "us-isob-")) {
    return "aws-iso-b";
  }
  if (util::starts_with(region, "us-isof-")) {
    return "aws-iso-f";
  }
  if (util::starts_with(region, "eu-isoe-")) {
    return "aws-iso-e";
  }
  if (util::starts_with(region, "us-iso-")) {
    return "aws-iso";
  }
  return "aws";
}

InferredRequest infer_request(const std::vector<std::string>& command, const runner::AwsCliContext& context,
                              const std::optional<std::string>& operation)
{
  if (command.empty()) {
    return {};
  }
  const std::string& service = command[0];
  if (service == "s3" || service == "s3api") {
    return infer_s3_request(command, context, operation);
  }
  const std::optional<std::string> prefix = iam_prefix_of_cli_service(service);
  if (!prefix || !operation || operation->empty()) {
    return {};
  }
  InferredRequest request;
  request.action = *prefix + ":" + *operation;
  for (const auto& [from, to] : kOperationActions) {
    if (*request.action == from) {
      request.action = std::string(to);
    }
  }
  return request;
}

} // namespace aws
