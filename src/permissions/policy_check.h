#pragma once

// Checks each candidate identity policy against the Service Authorization
// Reference: is its action one that AWS lists, and can it be scoped to its
// resource at all? A candidate that cannot work, or that would allow the
// action on every resource where it can be scoped, is withdrawn before an
// administrator sees it. The check never fails: a reference that cannot be
// read makes the verdict "not verified".

#include "model/diagnosis.h"
#include "permissions/service_reference.h"
#include "util/result.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace permissions {

// The reference documents of one check, by service prefix. Each prefix is
// fetched once; a failure is kept like a document and not retried.
class ReferenceCache
{
public:
  using Fetch = std::function<util::Result<ServiceReference>(const std::string& service)>;

  explicit ReferenceCache(Fetch fetch);

  const util::Result<ServiceReference>& lookup(const std::string& service);

private:
  Fetch m_fetch;
  std::map<std::string, util::Result<ServiceReference>> m_outcomes;
};

// Sets `policy_validation` of every remediation that has a candidate policy,
// an action and a resource; when the verdict is a mismatch also withdraws
// the candidate and replaces the guidance. `timeout` limits each reference request; nothing is
// requested when there is no candidate. A note about a saved copy of the
// reference standing in for it goes to `notes`.
void check_candidate_policies(std::vector<model::Remediation>& remediation, std::chrono::seconds timeout,
                              std::vector<std::string>& notes);
void check_candidate_policies(std::vector<model::Remediation>& remediation, std::chrono::seconds timeout);
void check_candidate_policies(std::vector<model::Remediation>& remediation, ReferenceCache& cache);

} // namespace permissions
