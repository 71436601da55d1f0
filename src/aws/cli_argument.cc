/*
 * Decides whether a piece of outside text may become part of an AWS CLI command line.
 * checked_cli_value first looks at how the value begins, then has_form compares it with the
 * character set and length limit of its kind, splitting ARNs into fields where needed. The value
 * comes back unchanged or not at all: nothing is escaped or repaired. cli_option adds the option's
 * name to a value that passed.
 */
#include "aws/cli_argument.h"

#include "util/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace aws {

namespace {

// The API's own limit for an encoded message; the others are generous.
constexpr std::size_t longest_encoded_message = 10240;
constexpr std::size_t longest_authorization_id = 2048;
constexpr std::size_t longest_arn = 2048;
constexpr std::size_t longest_action = 256;
constexpr std::size_t longest_opaque_value = 8192;

std::string_view noun(CliValue kind)
{
  switch (kind) {
  case CliValue::encoded_message:
    return "encoded authorization message";
  case CliValue::authorization_id:
    return "authorization ID";
  case CliValue::resource_arn:
    return "resource ARN";
  case CliValue::principal_arn:
    return "principal ARN";
  case CliValue::action_name:
    return "action name";
  case CliValue::next_token:
    return "next-page token";
  case CliValue::policy_uri:
    return "policy uri";
  }
  return "value";
}

// Compares ASCII ranges directly, so the answer does not depend on the locale and bytes of a UTF-8
// sequence do not count as letters.
bool is_alnum(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when each character is alphanumeric or listed in `others`. An empty text passes too, so
// callers that need content test for it themselves.
bool all_of(std::string_view text, std::string_view others)
{
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return is_alnum(c) || others.find(c) != std::string_view::npos; });
}

bool is_partition(std::string_view text)
{
  // aws, aws-cn, aws-us-gov, aws-iso-b, ...
  return util::starts_with(text, "aws") &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// arn:PARTITION:SERVICE:REGION:ACCOUNT:RESOURCE, split at its first five colons.
struct ArnFields
{
  std::array<std::string_view, 6> field;
};

// The views point into `arn`, which must outlive them. Colons after the fifth stay in the last
// field: "arn:aws:logs:us-east-1:123456789012:log-group:x" gives "log-group:x" as field 5. Fewer
// than five colons is no ARN.
std::optional<ArnFields> arn_fields(std::string_view arn)
{
  ArnFields fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t colon = arn.find(':', start);
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    fields.field[i] = arn.substr(start, colon - start);
    start = colon + 1;
  }
  fields.field[5] = arn.substr(start);
  if (fields.field[0] != "arn" || !is_partition(fields.field[1])) {
    return std::nullopt;
  }
  return fields;
}

bool is_resource_arn(std::string_view value)
{
  if (value == "*") {
    return true;
  }
  const std::optional<ArnFields> arn = arn_fields(value);
  if (!arn || value.size() > longest_arn) {
    return false;
  }
  const std::string_view resource = arn->field[5];
  // Region and account may be empty, as in "arn:aws:s3:::bucket", since all_of accepts an empty
  // text; service and resource may not. The resource is held to no character set, because names
  // may contain spaces and non-ASCII letters; only hidden characters and a leading space are
  // refused.
  return !arn->field[2].empty() && all_of(arn->field[2], "-") && all_of(arn->field[3], "-*?") &&
         all_of(arn->field[4], "-*?") && !resource.empty() && !util::has_hidden_characters(resource) &&
         resource.front() != ' ';
}

bool is_principal_arn(std::string_view value)
{
  const std::optional<ArnFields> arn = arn_fields(value);
  if (!arn || value.size() > longest_arn) {
    return false;
  }
  const std::string_view account = arn->field[4];
  // Names and session names are letters, digits and + = , . @ _ -; a path
  // may hold any printable ASCII character.
  const std::string_view name = arn->field[5];
  // IAM and STS principals carry no region, so field 3 must be empty, as in
  // "arn:aws:iam::123456789012:role/dev". The bounds on the name leave out the space, control
  // characters, DEL and bytes beyond ASCII, whether char is signed or not.
  return (arn->field[2] == "iam" || arn->field[2] == "sts") && arn->field[3].empty() && account.size() == 12 &&
         all_of(account, "") && !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool is_action_name(std::string_view value)
{
  const std::size_t colon = value.find(':');
  // Both sides of the colon need at least one character. Wildcards may stand in the name only:
  // "s3:Get*" passes, while "*" has no colon and "*:Get" fails on its prefix. A second colon fails
  // as well, being in neither character set.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size() || value.size() > longest_action) {
    return false;
  }
  return all_of(value.substr(0, colon), "-") && all_of(value.substr(colon + 1), "-*?");
}

bool has_form(std::string_view value, CliValue kind)
{
  switch (kind) {
  case CliValue::encoded_message:
    return !value.empty() && value.size() <= longest_encoded_message && all_of(value, "_+/=-");
  case CliValue::authorization_id:
    return !value.empty() && value.size() <= longest_authorization_id && all_of(value, "_+/=.-");
  case CliValue::resource_arn:
    return is_resource_arn(value);
  case CliValue::principal_arn:
    return is_principal_arn(value);
  case CliValue::action_name:
    return is_action_name(value);
  case CliValue::next_token:
  case CliValue::policy_uri:
    return !value.empty() && value.size() <= longest_opaque_value &&
           std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
  }
  // Reached only by a number that is no enumerator; such a kind accepts no value.
  return false;
}

bool starts_with_caseless(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && util::to_lower_ascii(text.substr(0, prefix.size())) == prefix;
}

// Why the AWS CLI must not see the value, when its beginning says so.
std::optional<std::string> dangerous_start(std::string_view value)
{
  if (util::starts_with(value, "-")) {
    return std::string("it begins with \"-\", which the AWS CLI would read as an option");
  }
  for (std::string_view prefix : {std::string_view("file://"), std::string_view("fileb://")}) {
    if (starts_with_caseless(value, prefix)) {
      return "it begins with \"" + std::string(prefix) + "\", which would make the AWS CLI read a local file";
    }
  }
  // Both schemes are listed because neither is a prefix of the other: they differ at the fifth
  // character, ":" against "s".
  for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://")}) {
    if (starts_with_caseless(value, prefix)) {
      return "it begins with \"" + std::string(prefix) + "\", which would make the AWS CLI fetch a URL";
    }
  }
  return std::nullopt;
}

} // namespace

util::Result<std::string> checked_cli_value(std::string_view value, CliValue kind)
{
  std::optional<std::string> reason = dangerous_start(value);
  if (!reason && !has_form(value, kind)) {
    reason = "it does not have the form that AWS issues";
  }
  if (reason) {
    return util::fail("Refused to pass the " + std::string(noun(kind)) + " to the AWS CLI: " + *reason + ".");
  }
  return std::string(value);
}

util::Result<std::string> cli_option(std::string_view option, std::string_view value, CliValue kind)
{
  util::Result<std::string> checked = checked_cli_value(value, kind);
  if (!checked) {
    return checked;
  }
  return std::string(option) + "=" + *checked;
}

} // namespace aws
