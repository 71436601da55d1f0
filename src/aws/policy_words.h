#pragma once

// AWS's words for the effect of an evaluation and for the type of a policy,
// as the authorization details and policy simulation answers write them.

#include "model/diagnosis.h"

#include <string_view>

namespace aws {

// Letter case and "_" are ignored: Allowed, ALLOW, EXPLICIT_DENY,
// explicitDeny and implicit_deny are all understood; anything else is unknown.
model::Decision decision_from_effect(std::string_view effect);

// The policy layer a policy type names ("Resource control policy", "SCP",
// IDENTITY_BASED_POLICY, VPC_ENDPOINT_POLICY, ...). An identity-based policy
// is an explicit deny or a missing allow depending on the decision.
model::DenialCause cause_from_policy_type(std::string_view policy_type, model::Decision decision);

} // namespace aws
