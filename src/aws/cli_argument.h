#pragma once

// Values from outside text (an error message, an AWS answer) that a
// follow-up call hands to the AWS CLI. Each is checked against the form AWS
// issues for it and passed as one word, "--option=value", so that it can
// never become an option of its own; a value that the AWS CLI would read as
// an option or expand (a local file for file:// and fileb://, a download for
// http:// and https://) is never passed at all.

#include "util/result.h"

#include <string>
#include <string_view>

namespace aws {

enum class CliValue {
  // Base64 or its URL-safe form, as STS and EC2 issue them.
  encoded_message,
  // The handle of a denial's evaluation: letters, digits and _ + / = . -
  authorization_id,
  // "*", or an ARN of any service (wildcards allowed, no white space other
  // than spaces, no control, bidirectional or invisible characters).
  resource_arn,
  // An ARN of IAM or STS, its name and path in printable ASCII.
  principal_arn,
  // "prefix:Name", where the name may hold IAM's wildcards.
  action_name,
  // From an Access Troubleshooter answer: the token of its next page, and
  // the uri of an evaluated policy (an ARN or an opaque id such as
  // "inline:b6cf943c21a1966b"), each printable ASCII without spaces.
  next_token,
  policy_uri,
};

// The value when it may be passed; otherwise the note that says it was
// refused, "Refused to pass the encoded authorization message to the AWS
// CLI: ...", which never quotes the value.
util::Result<std::string> checked_cli_value(std::string_view value, CliValue kind);

// "--option=value" for a value that `checked_cli_value` accepts; its note otherwise.
util::Result<std::string> cli_option(std::string_view option, std::string_view value, CliValue kind);

} // namespace aws
