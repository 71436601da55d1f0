#include "aws/cli_answer.h"

#include "aws/error_parser.h"

namespace aws {

std::optional<std::string> string_member(const nlohmann::json& object, const char* name)
{
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

util::Result<nlohmann::json> json_answer(const util::Result<runner::AwsCliOutput>& call, const CliAnswerTexts& texts)
{
  if (!call) {
    return util::fail(texts.call_failed_prefix + call.error());
  }
  // An over-long answer is reported as such even when the call also failed.
  if (call->truncated) {
    return util::fail(texts.truncated);
  }
  if (!call->success) {
    return util::fail(texts.exit_failed);
  }
  nlohmann::json answer = read_json_document(call->standard_output);
  if (answer.is_discarded()) {
    return util::fail(texts.unreadable);
  }
  return answer;
}

} // namespace aws
