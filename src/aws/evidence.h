#pragma once

// Decides what a diagnosis says about a denial, trying the sources of
// evidence in a fixed order of precedence: what AWS itself evaluated, then
// what the error message states, then a policy simulation, then a
// placeholder that records what the error text named.

#include "aws/authorization_details.h"
#include "aws/error_parser.h"
#include "aws/inferred_request.h"
#include "model/diagnosis.h"
#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace aws {

// The AWS calls that follow up a denial. `run` passes the real ones (bound
// to the wrapped command's AWS CLI context and the diagnostic timeout); an
// error is the note that the failed call leaves.
class FollowUpCalls
{
public:
  virtual ~FollowUpCalls() = default;
  // `resource` is the denied resource, whose region may be the one the
  // details are kept in.
  virtual util::Result<AuthorizationDetails>
  request_authorization_details(const std::string& authorization_id, const std::optional<std::string>& resource) = 0;
  virtual util::Result<model::AuthorizationFinding> decode_authorization_message(const std::string& encoded_message) = 0;
  virtual util::Result<model::AuthorizationFinding>
  simulate_denied_request(const model::CallerIdentity& identity, const std::string& action,
                          const std::string& resource) = 0;
};

// What the evidence step found; the parsed error it started from is left as it was.
struct Evidence
{
  std::vector<model::AuthorizationFinding> findings;
  std::vector<std::string> notes;
  // The caller as STS named it, when the follow-up asked and STS answered.
  std::optional<model::CallerIdentity> identity;
  // The denied request the evidence speaks of: the error's action and
  // resource, completed where the error names none.
  std::optional<std::string> action;
  std::optional<std::string> resource;
};

// `follow_up` is null when AWS may not be called. What the parsed error does
// not name is completed from `inferred` (the wrapped command line) and from
// the wrapped command's service and operation; a simulation of a request so
// completed is only `incomplete`.
Evidence collect_authorization_evidence(const runner::AwsCliContext& context, const ParsedError& parsed,
                                        const std::optional<model::CallerIdentity>& identity,
                                        FollowUpCalls* follow_up, const InferredRequest& inferred = {});

// The same, for a caller whose identity may still be on its way: it is asked
// for only when a simulation needs it.
using IdentityWhenNeeded = std::function<const std::optional<model::CallerIdentity>&()>;
Evidence collect_authorization_evidence(const runner::AwsCliContext& context, const ParsedError& parsed,
                                        const IdentityWhenNeeded& identity, FollowUpCalls* follow_up,
                                        const InferredRequest& inferred = {});

} // namespace aws
