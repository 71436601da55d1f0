#include "aws/follow_up.h"

#include "aws/authorization_details.h"
#include "aws/simulation.h"

#include <utility>

namespace aws {

AwsCliFollowUpCalls::AwsCliFollowUpCalls(runner::AwsCliContext context, std::uint64_t timeout_seconds)
  : m_context(std::move(context)), m_timeout_seconds(timeout_seconds)
{
}

util::Result<std::vector<model::AuthorizationFinding>>
AwsCliFollowUpCalls::request_authorization_details(const std::string& authorization_id)
{
  return fetch_request_authorization_details(m_context, authorization_id, m_timeout_seconds);
}

util::Result<model::AuthorizationFinding>
AwsCliFollowUpCalls::decode_authorization_message(const std::string& encoded_message)
{
  return aws::decode_authorization_message(m_context, encoded_message, m_timeout_seconds);
}

util::Result<model::AuthorizationFinding> AwsCliFollowUpCalls::simulate_denied_request(
  const model::CallerIdentity& identity, const std::string& action, const std::string& resource)
{
  return aws::simulate_denied_request(m_context, identity, action, resource, m_timeout_seconds);
}

} // namespace aws
