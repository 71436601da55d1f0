#include "runner/invocation.h"

#include "util/text.h"

#include <algorithm>
#include <cstdlib>

namespace runner {

namespace {

// Options whose value is the next word and which are recorded nowhere.
constexpr std::string_view skipped_value_options[] = {
  "--output",
  "--query",
  "--color",
  "--ca-bundle",
  "--cli-read-timeout",
  "--cli-connect-timeout",
  "--cli-error-format",
};

} // namespace

bool is_aws_cli(std::string_view program_word)
{
  std::size_t separator = program_word.find_last_of("/\\");
  std::string_view file_name =
    separator == std::string_view::npos ? program_word : program_word.substr(separator + 1);
  // A word without a file-name part is compared whole, which cannot match.
  if (file_name.empty()) {
    file_name = program_word;
  }
  return file_name == "aws" || file_name == "aws.exe";
}

namespace {

// One pass over the wrapped command line: the global options go into the
// context, every other word (the service, the operation and their own
// arguments) into `rest`, in order.
AwsCliContext scan(const std::vector<std::string>& words, std::vector<std::string>& rest)
{
  AwsCliContext context;
  if (words.empty() || !is_aws_cli(words[0])) {
    return context;
  }
  context.executable = words[0];
  std::size_t i = 1;
  while (i < words.size()) {
    const std::string& word = words[i];
    bool has_next = i + 1 < words.size();
    if (word == "--profile" || word == "--region") {
      if (has_next) {
        (word == "--profile" ? context.profile : context.region) = words[i + 1];
        i += 2;
      } else {
        i += 1;
      }
    } else if (util::starts_with(word, "--profile=")) {
      context.profile = word.substr(std::string_view("--profile=").size());
      i += 1;
    } else if (util::starts_with(word, "--region=")) {
      context.region = word.substr(std::string_view("--region=").size());
      i += 1;
    } else if (word == "--endpoint-url") {
      context.custom_endpoint = true;
      i += 2;
    } else if (util::starts_with(word, "--endpoint-url=")) {
      context.custom_endpoint = true;
      i += 1;
    } else if (word == "--no-sign-request") {
      context.no_sign_request = true;
      i += 1;
    } else if (std::find(std::begin(skipped_value_options), std::end(skipped_value_options), word) !=
               std::end(skipped_value_options)) {
      i += 2;
    } else if (std::any_of(std::begin(skipped_value_options), std::end(skipped_value_options),
                           [&](std::string_view option) {
                             return util::starts_with(word, option) && word.size() > option.size() &&
                                    word[option.size()] == '=';
                           })) {
      i += 1;
    } else {
      if (!context.service && !util::starts_with(word, "-")) {
        context.service = word;
      }
      if (context.service) {
        rest.push_back(word);
      }
      i += 1;
    }
  }
  return context;
}

} // namespace

AwsCliContext inspect_invocation(const std::vector<std::string>& words)
{
  std::vector<std::string> rest;
  return scan(words, rest);
}

std::vector<std::string> command_words(const std::vector<std::string>& words)
{
  std::vector<std::string> rest;
  scan(words, rest);
  return rest;
}

std::string credential_source(const AwsCliContext& context)
{
  if (context.no_sign_request) {
    return "unsigned request (--no-sign-request)";
  }
  if (context.profile) {
    return "AWS CLI --profile " + *context.profile;
  }
  if (const char* profile = std::getenv("AWS_PROFILE"); profile != nullptr) {
    return "AWS_PROFILE=" + std::string(profile);
  }
  return "AWS default credential chain";
}

} // namespace runner
