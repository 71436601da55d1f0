#pragma once

// What AWS itself says about a denied request, through the two handles a
// denial can carry: an authorization ID (AWS's evaluation of the request)
// and an encoded authorization failure message.

#include "model/diagnosis.h"
#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace aws {

// One verified finding per evaluation AWS reports, in its order; the error
// is the note a failed or empty answer leaves.
util::Result<std::vector<model::AuthorizationFinding>>
fetch_request_authorization_details(const runner::AwsCliContext& context, const std::string& authorization_id,
                                    std::uint64_t timeout_seconds);

// The finding that a decoded authorization message (the JSON document inside
// the answer's "DecodedMessage") gives: its decision, the action and resource
// of its request context, the ids of its matched statements and its context
// values. Its cause is unknown: the message does not say which policy type
// denied.
model::AuthorizationFinding finding_from_decoded_message(const nlohmann::json& decoded);

// The verified finding of the decoded message; the error is the note a
// failed call or an unreadable answer leaves.
util::Result<model::AuthorizationFinding> decode_authorization_message(const runner::AwsCliContext& context,
                                                                       const std::string& encoded_message,
                                                                       std::uint64_t timeout_seconds);

} // namespace aws
