#include "model/classify.h"

#include <gtest/gtest.h>

using model::Decision;
using model::DenialCause;

TEST(DecisionFromEffect, ReadsEverySpellingOfTheThreeEffects)
{
  const std::vector<std::pair<const char*, Decision>> cases = {
    {"ALLOW", Decision::allowed},
    {"allowed", Decision::allowed},
    {"EXPLICIT_DENY", Decision::explicit_deny},
    {"explicitDeny", Decision::explicit_deny},
    {"IMPLICIT_DENY", Decision::implicit_deny},
    {"implicitDeny", Decision::implicit_deny},
    {"DENY", Decision::unknown},
    {"", Decision::unknown},
    {"explicit-deny", Decision::unknown},
  };
  for (const auto& [effect, decision] : cases) {
    SCOPED_TRACE(effect);
    EXPECT_EQ(model::decision_from_effect(effect), decision);
  }
}

TEST(CauseFromPolicyType, MapsTheTypesAwsWrites)
{
  struct Case
  {
    const char* type;
    Decision decision;
    DenialCause cause;
  };
  const std::vector<Case> cases = {
    // Authorization details answers.
    {"IDENTITY_BASED_POLICY", Decision::explicit_deny, DenialCause::identity_policy_explicit_deny},
    {"IDENTITY_BASED_POLICY", Decision::implicit_deny, DenialCause::missing_identity_allow},
    {"RESOURCE_BASED_POLICY", Decision::explicit_deny, DenialCause::resource_policy},
    {"PERMISSIONS_BOUNDARY", Decision::implicit_deny, DenialCause::permissions_boundary},
    {"SESSION_POLICY", Decision::explicit_deny, DenialCause::session_policy},
    {"SERVICE_CONTROL_POLICY", Decision::explicit_deny, DenialCause::service_control_policy},
    {"RESOURCE_CONTROL_POLICY", Decision::explicit_deny, DenialCause::resource_control_policy},
    {"VPC_ENDPOINT_POLICY", Decision::implicit_deny, DenialCause::vpc_endpoint_policy},
    // Words and abbreviations.
    {"Identity-based policy", Decision::unknown, DenialCause::missing_identity_allow},
    {"resource-based policy", Decision::explicit_deny, DenialCause::resource_policy},
    {"Resource control policy", Decision::explicit_deny, DenialCause::resource_control_policy},
    {"RCP", Decision::explicit_deny, DenialCause::resource_control_policy},
    {"SCP", Decision::explicit_deny, DenialCause::service_control_policy},
    {"none", Decision::explicit_deny, DenialCause::unknown},
    {"", Decision::implicit_deny, DenialCause::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(model::cause_from_policy_type(c.type, c.decision), c.cause);
  }
}
