#include "cli/policy_check.h"

#include "permissions/policy_check.h"

namespace cli {

void check_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t request_timeout_seconds)
{
  permissions::check_candidate_policies(diagnosis.remediation,
                                        std::chrono::seconds(static_cast<std::int64_t>(request_timeout_seconds)),
                                        diagnosis.notes);
}

} // namespace cli
