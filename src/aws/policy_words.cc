#include "aws/policy_words.h"

#include "util/text.h"

#include <algorithm>
#include <string>

namespace aws {

model::Decision decision_from_effect(std::string_view effect)
{
  std::string word = util::to_lower_ascii(effect);
  word.erase(std::remove(word.begin(), word.end(), '_'), word.end());
  if (word == "allow" || word == "allowed") {
    return model::Decision::allowed;
  }
  if (word == "explicitdeny") {
    return model::Decision::explicit_deny;
  }
  if (word == "implicitdeny") {
    return model::Decision::implicit_deny;
  }
  return model::Decision::unknown;
}

model::DenialCause cause_from_policy_type(std::string_view policy_type, model::Decision decision)
{
  using model::DenialCause;
  using util::contains;
  // Authorization details write types as SERVICE_CONTROL_POLICY and the
  // like; read them as the words they stand for.
  std::string type = util::to_lower_ascii(policy_type);
  std::replace(type.begin(), type.end(), '_', ' ');
  std::replace(type.begin(), type.end(), '-', ' ');

  if (contains(type, "permissions boundary")) {
    return DenialCause::permissions_boundary;
  }
  if (contains(type, "service control") || type == "scp") {
    return DenialCause::service_control_policy;
  }
  // Before "resource": a resource control policy is owned by the
  // organization, not by the resource.
  if (contains(type, "resource control") || type == "rcp") {
    return DenialCause::resource_control_policy;
  }
  if (contains(type, "vpc endpoint")) {
    return DenialCause::vpc_endpoint_policy;
  }
  if (contains(type, "resource")) {
    return DenialCause::resource_policy;
  }
  if (contains(type, "session")) {
    return DenialCause::session_policy;
  }
  if (contains(type, "identity")) {
    return decision == model::Decision::explicit_deny ? DenialCause::identity_policy_explicit_deny
                                                       : DenialCause::missing_identity_allow;
  }
  return DenialCause::unknown;
}

} // namespace aws
