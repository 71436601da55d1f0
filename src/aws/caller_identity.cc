#include "aws/caller_identity.h"

#include "aws/cli_answer.h"
#include "aws/cli_words.h"
#include "aws/error_parser.h"
#include "model/arn.h"
#include "runner/invoker.h"

namespace aws {

util::Result<model::CallerIdentity> lookup_caller_identity(const runner::AwsCliContext& context,
                                                           std::uint64_t timeout_seconds, std::string* failed_output)
{
  if (!context.executable) {
    return util::fail(runner::not_aws_cli_error);
  }
  const std::vector<std::string> words{std::string(aws_cli::sts_service), std::string(aws_cli::get_caller_identity),
                                       std::string(aws_cli::output_option), std::string(aws_cli::json_output)};
  const util::Result<runner::AwsCliOutput> call = runner::invoke_aws_cli(context, words, timeout_seconds);
  if (failed_output != nullptr && call && !call->success && !call->truncated) {
    *failed_output = call->standard_error;
  }
  util::Result<nlohmann::json> answer =
    json_answer(call,
                {"Could not determine the caller identity: ",
                 "AWS caller identity output exceeded the diagnostic limit.",
                 "Could not determine the caller identity with the command's AWS credentials.",
                 "AWS returned an unreadable caller identity response."});
  if (!answer) {
    return util::fail(answer.error());
  }
  // The account is read from the ARN only, never from the Account member.
  const std::optional<std::string> arn = find_string_field(*answer, {"Arn", "arn"});
  if (!arn) {
    return util::fail("AWS caller identity did not include an ARN.");
  }
  std::optional<model::CallerIdentity> identity = model::parse_principal_arn(*arn);
  if (!identity) {
    return util::fail("AWS returned an unrecognized caller ARN.");
  }
  return std::move(*identity);
}

} // namespace aws
