#include "permissions/policy_check.h"

#include "model/mask.h"
#include "permissions/arn_pattern.h"
#include "permissions/names.h"
#include "permissions/reference_client.h"
#include "util/text.h"

#include <algorithm>
#include <string_view>

namespace permissions {
namespace {

using model::PolicyCheck;
using model::PolicyCheckStatus;

constexpr std::string_view unavailable_detail =
    "AWS Service Authorization Reference was unavailable; the candidate resource scope was not verified.";
constexpr std::string_view mismatch_guidance =
    "Confirm the intended resource with an administrator before changing policy; AWS does not support this action on "
    "the reported resource type.";
constexpr std::string_view every_resource_guidance =
    "Confirm the intended resource with an administrator before changing policy; an Allow on Resource \"*\" would "
    "cover every resource of this action.";
constexpr std::string_view unknown_action_guidance =
    "Confirm the intended action with an administrator before changing policy; the reported action is not one that "
    "AWS lists.";

// A verdict and, for a withdrawn candidate, the guidance that replaces the old one.
struct Verdict
{
  PolicyCheck check;
  std::string_view guidance = mismatch_guidance;
};

PolicyCheck withdrawn(std::string detail)
{
  return PolicyCheck{PolicyCheckStatus::invalid, std::move(detail), {}};
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) {
      out += separator;
    }
    out += item;
  }
  return out;
}

const ServiceAction* find_action(const ServiceReference& reference, std::string_view name)
{
  const std::string wanted = util::to_lower_ascii(name);
  for (const ServiceAction& action : reference.Actions) {
    if (util::to_lower_ascii(action.Name) == wanted) {
      return &action;
    }
  }
  return nullptr;
}

// Whether one ARN format of the action's resource types matches the whole resource.
bool matches_a_format(const ServiceReference& reference, const ServiceAction& action, std::string_view resource)
{
  for (const ActionResource& type : action.Resources) {
    for (const ServiceResource& described : reference.Resources) {
      if (described.Name != type.Name) {
        continue;
      }
      for (const std::string& format : described.ARNFormats) {
        if (arn_format_matches(format, resource)) {
          return true;
        }
      }
    }
  }
  return false;
}

Verdict verdict(const ServiceReference& reference, const ServiceAction& action, std::string_view resource)
{
  std::vector<std::string> types;
  for (const ActionResource& type : action.Resources) {
    types.push_back(type.Name);
  }
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());

  PolicyCheck check;
  std::string_view guidance = mismatch_guidance;
  if (types.empty()) {
    if (resource == "*") {
      check.status = PolicyCheckStatus::valid;
      check.detail = "AWS lists this action without resource-level permissions; Resource \"*\" is required.";
    } else {
      check.status = PolicyCheckStatus::invalid;
      check.detail = "AWS lists this action without resource-level permissions, so the reported ARN cannot scope an "
                     "Allow; Resource \"*\" is required.";
    }
  } else if (resource == "*") {
    // The action can be scoped: an Allow on every resource would grant more
    // than the one request that was denied.
    check.status = PolicyCheckStatus::invalid;
    check.detail = "AWS supports resource types " + join(types, ", ") +
                   "; Resource \"*\" would allow the action on every one of them. No candidate policy was generated.";
    guidance = every_resource_guidance;
  } else if (matches_a_format(reference, action, resource)) {
    check.status = PolicyCheckStatus::valid;
    check.detail = "The reported resource matches AWS resource type " + join(types, " or ") + ".";
  } else {
    check.status = PolicyCheckStatus::invalid;
    check.detail =
        "The reported resource does not match the AWS resource types supported by this action: " + join(types, ", ") +
        ". No candidate policy was generated.";
  }
  check.resource_types = std::move(types);
  return Verdict{std::move(check), guidance};
}

// Only a reference that could not be read leaves the candidate unverified;
// one that answered decides, also when it does not list the action.
Verdict check_pair(std::string_view action, std::string_view resource, ReferenceCache& cache)
{
  const util::Result<std::string> normalized = normalize_action(action, std::nullopt);
  if (!normalized) {
    return Verdict{withdrawn("The candidate action is not one IAM action, so it was not looked up. No candidate "
                             "policy was generated."),
                   unknown_action_guidance};
  }
  const std::size_t colon = normalized->find(':');
  const std::string service = normalized->substr(0, colon);
  const std::string_view name = std::string_view(*normalized).substr(colon + 1);
  const util::Result<ServiceReference>& reference = cache.lookup(service);
  if (!reference) {
    if (reference.error() == missing_service_error(service)) {
      return Verdict{withdrawn("The Service Authorization Reference lists no service " + service +
                               ". No candidate policy was generated."),
                     unknown_action_guidance};
    }
    return Verdict{PolicyCheck{PolicyCheckStatus::unavailable, std::string(unavailable_detail), {}}};
  }
  const ServiceAction* described = find_action(*reference, name);
  if (described == nullptr) {
    return Verdict{withdrawn("The Service Authorization Reference does not list " + *normalized + " among the actions of " +
                             service + ". No candidate policy was generated."),
                   unknown_action_guidance};
  }
  return verdict(*reference, *described, resource);
}

} // namespace

ReferenceCache::ReferenceCache(Fetch fetch) : m_fetch(std::move(fetch)) {}

const util::Result<ServiceReference>& ReferenceCache::lookup(const std::string& service)
{
  auto found = m_outcomes.find(service);
  if (found == m_outcomes.end()) {
    found = m_outcomes.emplace(service, m_fetch(service)).first;
  }
  return found->second;
}

void check_candidate_policies(std::vector<model::Remediation>& remediation, std::chrono::seconds timeout)
{
  std::vector<std::string> notes;
  check_candidate_policies(remediation, timeout, notes);
}

void check_candidate_policies(std::vector<model::Remediation>& remediation, std::chrono::seconds timeout,
                              std::vector<std::string>& notes)
{
  std::vector<std::string> reference_notes;
  ReferenceCache cache([timeout, &reference_notes](const std::string& service) {
    return fetch_service_reference(service, timeout, reference_notes);
  });
  check_candidate_policies(remediation, cache);
  for (std::string& note : reference_notes) {
    note = model::mask_credentials(std::move(note));
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) {
      notes.push_back(std::move(note));
    }
  }
}

void check_candidate_policies(std::vector<model::Remediation>& remediation, ReferenceCache& cache)
{
  for (model::Remediation& entry : remediation) {
    if (!entry.candidate_policy || !entry.action || !entry.resource) {
      continue;
    }
    Verdict outcome = check_pair(*entry.action, *entry.resource, cache);
    PolicyCheck& check = outcome.check;
    check.detail = model::mask_credentials(std::move(check.detail));
    for (std::string& type : check.resource_types) {
      type = model::mask_credentials(std::move(type));
    }
    // The verdict goes to the remediation whose candidate it judges.
    if (check.status == PolicyCheckStatus::invalid) {
      entry.candidate_policy.reset();
      entry.guidance = std::string(outcome.guidance);
    }
    entry.policy_validation = std::move(check);
  }
}

} // namespace permissions
