#include "cli/policy_check.h"

namespace cli {

void check_candidate_policies(model::Diagnosis&, std::uint64_t)
{
  // The reference check is wired in with the reference client.
}

} // namespace cli
