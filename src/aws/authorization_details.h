#pragma once

// What AWS itself says about a denied request, through the two handles a
// denial can carry: an authorization ID (AWS's evaluation of the request)
// and an encoded authorization failure message.

#include "model/diagnosis.h"
#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aws {

// Pages of evaluations read at most, and evaluated policy documents fetched
// at most, in one run.
inline constexpr std::size_t kDetailsPages = 10;
inline constexpr std::size_t kPolicyFetches = 2;
// Evaluated statements kept over all findings of one run.
inline constexpr std::size_t kStatementsShown = 100;

struct AuthorizationDetails
{
  // One per evaluation, in AWS's order, over every page read.
  std::vector<model::AuthorizationFinding> findings;
  // What was not read: a page or an evaluated policy that failed.
  std::vector<std::string> notes;
};

// The findings of one answer (one page), one per evaluation. With checks,
// the first explicit-deny check decides, else the first implicit-deny one;
// without them, the evaluation's matched policies and the policy table.
std::vector<model::AuthorizationFinding> findings_from_authorization_details(const nlohmann::json& answer);

// The statements of an evaluated policy document that the Sids name; all of
// them when none of the Sids is in the document; at most kStatementsShown.
std::vector<model::OutsideJson> evaluated_statements(const nlohmann::json& document,
                                                     const std::vector<std::string>& sids);

// AWS's evaluation of a denied request, over up to kDetailsPages pages
// within `timeout_seconds`, and the evaluated documents of the policies that
// decided it. The call is made in the context's region, else in the region
// of `resource` when it is an ARN that has one. The error is the note a
// failed or empty first answer leaves, or the note that this AWS CLI has no
// iam-toolbox command.
util::Result<AuthorizationDetails>
fetch_request_authorization_details(const runner::AwsCliContext& context, const std::string& authorization_id,
                                    std::uint64_t timeout_seconds,
                                    const std::optional<std::string>& resource = std::nullopt);

// Whether the AWS CLI knows the iam-toolbox command (asked without a
// request being made); none when its answer says neither.
std::optional<bool> knows_iam_toolbox(const runner::AwsCliContext& context, std::uint64_t timeout_seconds);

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
