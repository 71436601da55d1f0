#pragma once

// Reads the profile, region, service and signing flags out of a wrapped AWS
// CLI command line without running anything. It is a tolerant scan of the
// global options, not a parser of the AWS CLI: it only knows which options
// take a value, so that a value is not mistaken for the service word.

#include "runner/aws_cli_context.h"

#include <string>
#include <string_view>
#include <vector>

namespace runner {

// True when the file-name part of `program_word` is exactly "aws" or "aws.exe".
bool is_aws_cli(std::string_view program_word);

// The context of the wrapped command `words` (program first); empty when the
// program is not the AWS CLI.
AwsCliContext inspect_invocation(const std::vector<std::string>& words);

// The words of the wrapped AWS CLI command from its service word on, without
// the global options: the service, the operation and their own arguments.
// Empty when the program is not the AWS CLI.
std::vector<std::string> command_words(const std::vector<std::string>& words);

// Where the wrapped command's credentials came from, in words for the report.
// Reads AWS_PROFILE from this program's environment.
std::string credential_source(const AwsCliContext& context);

} // namespace runner
