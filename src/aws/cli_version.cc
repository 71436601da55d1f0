#include "aws/cli_version.h"

#include "model/mask.h"
#include "runner/aws_cli_context.h"
#include "runner/invoker.h"

#include <algorithm>
#include <string_view>

namespace aws {

std::optional<std::string> aws_cli_version(const std::string& executable, std::uint64_t timeout_seconds)
{
  runner::AwsCliContext context;
  context.executable = executable;
  util::Result<runner::AwsCliOutput> answer = runner::invoke_aws_cli(context, {"--version"}, timeout_seconds);
  if (!answer || !answer->success) {
    return std::nullopt;
  }
  for (const std::string* stream : {&answer->standard_output, &answer->standard_error}) {
    std::string_view text = *stream;
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
      continue;
    }
    text.remove_prefix(begin);
    text = text.substr(0, std::min(text.find_first_of("\r\n"), std::size_t{512}));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    }
    return model::mask_credentials(std::string(text));
  }
  return std::nullopt;
}

} // namespace aws
