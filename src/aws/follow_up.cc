#include "aws/follow_up.h"

#include "aws/authorization_details.h"
#include "aws/caller_identity.h"
#include "util/status_line.h"
#include "aws/simulation.h"

#include <system_error>
#include <thread>
#include <utility>

namespace aws {

AwsCliFollowUpCalls::AwsCliFollowUpCalls(runner::AwsCliContext context, std::uint64_t timeout_seconds)
  : m_context(std::move(context)), m_timeout_seconds(timeout_seconds)
{
}

util::Result<AuthorizationDetails>
AwsCliFollowUpCalls::request_authorization_details(const std::string& authorization_id,
                                                   const std::optional<std::string>& resource)
{
  return fetch_request_authorization_details(m_context, authorization_id, m_timeout_seconds, resource);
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

Evidence follow_up_denial(const runner::AwsCliContext& context, const ParsedError& parsed,
                          const std::optional<model::CallerIdentity>& identity, std::uint64_t timeout_seconds,
                          const InferredRequest& inferred)
{
  // On a terminal only, and erased before the report.
  util::StatusLine status;
  status.show("asking AWS why the request was denied \u2026");
  std::optional<util::Result<model::CallerIdentity>> looked_up;
  const auto look_up = [&] { looked_up.emplace(lookup_caller_identity(context, timeout_seconds)); };
  std::thread lookup;
  try {
    lookup = std::thread(look_up);
  } catch (const std::system_error&) {
    look_up();
  }
  std::optional<std::string> identity_note;
  std::optional<model::CallerIdentity> caller;
  const auto identity_when_needed = [&]() -> const std::optional<model::CallerIdentity>& {
    if (lookup.joinable()) {
      lookup.join();
    }
    if (looked_up) {
      if (*looked_up) {
        caller = std::move(**looked_up);
      } else {
        identity_note = looked_up->error();
      }
      looked_up.reset();
    }
    if (caller) {
      return caller;
    }
    // A principal whose account the text did not state in full is not asked about.
    static const std::optional<model::CallerIdentity> unusable;
    if (identity && identity->account_id.empty()) {
      return unusable;
    }
    return identity;
  };

  AwsCliFollowUpCalls calls(context, timeout_seconds);
  Evidence evidence = collect_authorization_evidence(context, parsed, identity_when_needed, &calls, inferred);
  identity_when_needed();
  evidence.identity = std::move(caller);
  if (identity_note) {
    evidence.notes.insert(evidence.notes.begin(), std::move(*identity_note));
  }
  return evidence;
}

} // namespace aws
