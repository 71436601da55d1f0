#pragma once

// What an error text says about one failed AWS request, whatever printed it:
// the AWS error code and message, the request and authorization handles, and
// the names the message gives (action, resource, principal, policy), with the
// failure kind and the cause that the wording states.

#include "model/diagnosis.h"

#include <optional>
#include <string>
#include <vector>

namespace model {

// Another denial the same text holds beside the one diagnosed.
struct DenialMention
{
  std::optional<std::string> action;
  std::optional<std::string> resource;
};

struct ParsedError
{
  std::string code;
  std::string message;
  std::optional<std::string> service;
  std::optional<std::string> operation;
  std::optional<std::string> action;
  std::optional<std::string> request_id;
  std::optional<std::string> authorization_id;
  std::optional<std::string> encoded_message;
  std::optional<std::string> resource;
  std::optional<std::string> principal_arn;
  std::optional<std::string> policy_arn;
  FailureKind failure_kind = FailureKind::other;
  std::optional<DenialCause> reported_cause;
  // Different denials after the first, in the order the text holds them; a
  // denial printed twice (message, then the exception dumped) counts once.
  std::vector<DenialMention> other_denials;
  // What a CloudTrail event adds: the role that issued the session, the VPC
  // endpoint the request came through, the region it was made in.
  std::optional<std::string> session_issuer_arn;
  std::optional<std::string> vpc_endpoint_id;
  std::optional<std::string> region;
};

// The note that names the denials after the first; none when there are none.
std::optional<std::string> other_denials_note(const ParsedError& parsed);

} // namespace model
