#pragma once

// The follow-up calls of a denial made through the user's AWS CLI, with the
// wrapped command's profile and region and the diagnostic time limit.

#include "aws/evidence.h"
#include "runner/aws_cli_context.h"

#include <cstdint>
#include <optional>

namespace aws {

class AwsCliFollowUpCalls final : public FollowUpCalls
{
public:
  AwsCliFollowUpCalls(runner::AwsCliContext context, std::uint64_t timeout_seconds);

  util::Result<AuthorizationDetails> request_authorization_details(const std::string& authorization_id,
                                                                   const std::optional<std::string>& resource) override;
  util::Result<model::AuthorizationFinding> decode_authorization_message(const std::string& encoded_message) override;
  util::Result<model::AuthorizationFinding> simulate_denied_request(const model::CallerIdentity& identity,
                                                                    const std::string& action,
                                                                    const std::string& resource) override;

private:
  runner::AwsCliContext m_context;
  std::uint64_t m_timeout_seconds;
};

// Follows up a denial of an AWS CLI command: the caller-identity lookup and
// the request authorization details or decoding call do not depend on each
// other and are made at the same time; a simulation waits for the identity.
// `identity` is what the error text named, if anything; the evidence holds
// the caller STS names when the lookup succeeds. The notes keep the order of
// the calls made one after another: the lookup's note first.
Evidence follow_up_denial(const runner::AwsCliContext& context, const ParsedError& parsed,
                          const std::optional<model::CallerIdentity>& identity, std::uint64_t timeout_seconds,
                          const InferredRequest& inferred = {});

} // namespace aws
