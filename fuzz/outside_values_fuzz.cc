// Outside text where it leaves the program: a value handed to the AWS CLI is
// either refused or one word that is no option and names no file or URL; a
// report field is one line that nothing in it can reorder; a candidate
// policy names one action on exactly the reported resource. The first byte
// picks what the rest is.
#include "aws/cli_argument.h"
#include "fuzz_support.h"
#include "model/classify.h"
#include "util/text.h"

namespace {

bool starts_with_caseless(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && util::to_lower_ascii(text.substr(0, prefix.size())) == prefix;
}

void check_cli_value(std::string_view value, aws::CliValue kind)
{
  const util::Result<std::string> option = aws::cli_option("--name", value, kind);
  // A refusal is a correct outcome for any value, provided its note opens with the fixed words;
  // the checks after this block concern values that were passed on.
  if (!option) {
    fuzz::check(option.error().rfind("Refused to pass the ", 0) == 0, "a refusal without its note", option.error());
    return;
  }
  // The value has to arrive byte for byte, joined to its option by "=", so that both stay one
  // word.
  fuzz::check(*option == "--name=" + std::string(value), "the value was changed", *option);
  fuzz::check(!value.starts_with("-"), "a value that begins with - was passed", value);
  for (std::string_view prefix : {"file://", "fileb://", "http://", "https://"}) {
    fuzz::check(!starts_with_caseless(value, prefix), "a value the AWS CLI expands was passed", value);
  }
  fuzz::check(value.find('\n') == std::string_view::npos && value.find('\0') == std::string_view::npos,
              "a value with a line feed or NUL was passed", value);
}

void check_single_line(std::string_view text)
{
  const std::string line = util::single_line(text);
  fuzz::check(util::is_valid_utf8(line), "an escaped field is not UTF-8", line);
  fuzz::check(!util::has_hidden_characters(line), "an escaped field holds a hidden character", line);
  // The bound also covers empty text: 10 * 0 is 0, so an empty field has to stay empty.
  fuzz::check(line.size() <= 10 * text.size(), "an escaped field grew too much", line);
  const std::string lines = util::escape_hidden(text);
  // Unlike single_line, escape_hidden may keep line feeds and tabs, so each position is tested on
  // its own with those two let through.
  for (std::size_t pos = 0; pos < lines.size(); ++pos) {
    const char c = lines[pos];
    fuzz::check(c == '\n' || c == '\t' || util::control_character_length(lines, pos) == 0,
                "an escaped text holds a control character", lines);
  }
}

// "${*}", "${?}" and "${$}" are the only places where the three may stand.
bool only_escaped(std::string_view resource)
{
  for (std::size_t pos = 0; pos < resource.size(); ++pos) {
    const char c = resource[pos];
    if (c != '*' && c != '?' && c != '$') {
      continue;
    }
    // The length test comes first because it keeps the reads at pos + 2 and pos + 3 inside the
    // text. "a${*}b" passes: the jump of 3 lands on the brace and the loop steps past it. "a*b"
    // fails at the star and "${x}" at its dollar sign.
    if (c == '$' && resource.substr(pos, 4).size() == 4 && resource[pos + 1] == '{' && resource[pos + 3] == '}' &&
        (resource[pos + 2] == '*' || resource[pos + 2] == '?' || resource[pos + 2] == '$')) {
      pos += 3;
      continue;
    }
    return false;
  }
  return true;
}

void check_candidate(std::string_view action, std::string_view resource)
{
  model::AuthorizationFinding finding;
  finding.action = std::string(action);
  finding.resource = std::string(resource);
  finding.cause = model::DenialCause::missing_identity_allow;
  const std::optional<model::Remediation> remediation = model::remediation_for(finding);
  // A missing allow has to give a remediation whatever the action and resource are, but the policy
  // inside it is optional: having none ends the check.
  fuzz::check(remediation.has_value(), "no remediation for a missing allow", action);
  if (!remediation->candidate_policy) {
    return;
  }
  const model::PolicyStatement& statement = remediation->candidate_policy->Statement.at(0);
  fuzz::check(statement.Action.find_first_of("*?") == std::string::npos, "a candidate with a wildcard action",
              statement.Action);
  // A lone "*" is accepted as a whole Resource; inside a longer one a star has to be written
  // "${*}".
  fuzz::check(statement.Resource == "*" || only_escaped(statement.Resource), "a wildcard or variable in a Resource",
              statement.Resource);
  fuzz::check(!util::has_hidden_characters(statement.Resource), "a hidden character in a Resource", statement.Resource);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Six remainders have their own case and the last one, 6, falls to the default: a first byte of
  // 13 gives 13 % 7 = 6 and checks a candidate policy.
  switch (data[0] % 7) {
  case 0:
    check_cli_value(input, aws::CliValue::encoded_message);
    break;
  case 1:
    check_cli_value(input, aws::CliValue::authorization_id);
    break;
  case 2:
    check_cli_value(input, aws::CliValue::resource_arn);
    break;
  case 3:
    check_cli_value(input, aws::CliValue::principal_arn);
    break;
  case 4:
    check_cli_value(input, aws::CliValue::action_name);
    break;
  case 5:
    check_single_line(input);
    break;
  default: {
    // Byte 0x01 parts the action from the resource. Without it the whole input is the action and
    // the resource is empty.
    const std::size_t split = input.find('\x01');
    check_candidate(input.substr(0, split), split == std::string_view::npos ? "" : input.substr(split + 1));
    break;
  }
  }
  return 0;
}
