#pragma once

// The program's knowledge of AWS CLI error codes and of the wording of AWS
// denial messages: the failure kind, the cause a message states, and the
// advice for a finished finding.

#include "model/diagnosis.h"

#include <optional>
#include <string>
#include <string_view>

namespace model {

// The kind of failure an error code (a namespace before "#" is ignored) and
// its message show.
FailureKind classify_failure(std::string_view code, std::string_view message);
// The same, with the message's Unicode lower case already at hand.
FailureKind classify_failure(std::string_view code, std::string_view message, std::string_view lowered_message);

// Whether the request was refused for its time: the machine's clock is off
// (RequestTimeTooSkewed, "Signature expired: ... is now earlier than ...",
// "Signature not yet current"). Not an expired session.
bool is_clock_skew(std::string_view code, std::string_view message);

// The message in lower case for the phrase searches, its runs of white space
// (the line breaks of a wrapped message among them) as one space.
std::string lowered_for_phrases(std::string_view message);

// The denial cause that a message itself names, if any.
std::optional<DenialCause> reported_cause(std::string_view message);
std::optional<DenialCause> reported_cause_in_lowered(std::string_view lowered_message);

// The advice for one finding; none when its cause is absent or unknown.
std::optional<Remediation> remediation_for(const AuthorizationFinding& finding);

std::string_view guidance_for(DenialCause cause);

// What AWS's words mean, for the readers of its answers and messages.

// A word that is an AWS error code even where nothing else says so.
bool is_known_error_code(std::string_view word);

// An authentication failure whose code or message says the session expired.
bool names_expired_session(std::string_view code, std::string_view message);

// The decision a denial message states ("explicit deny", "no ... policy
// allows"), or unknown.
Decision decision_stated_in(std::string_view message);

// An evaluation's effect. Letter case and "_" are ignored: Allowed, ALLOW,
// EXPLICIT_DENY, explicitDeny and implicit_deny are all understood; anything
// else is unknown.
Decision decision_from_effect(std::string_view effect);

// The policy layer a policy type names ("Resource control policy", "SCP",
// IDENTITY_BASED_POLICY, VPC_ENDPOINT_POLICY, ...). An identity-based policy
// is an explicit deny or a missing allow depending on the decision.
DenialCause cause_from_policy_type(std::string_view policy_type, Decision decision);

// The same for a policy simulation's SourcePolicyType, which names where an
// identity-based policy is attached (user, group, role) or who manages it.
DenialCause cause_from_simulated_policy_type(std::string_view source_policy_type, Decision decision);

} // namespace model
