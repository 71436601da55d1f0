#pragma once

// `--redact`: the structure of a failure without saying whose or which.
// Every identifier is replaced by a placeholder numbered by its first
// appearance in the report (`<account-id-1>`, `<account-id-2>`): the same
// value keeps its placeholder, different values stay apart, so a
// cross-account denial still says which account is which.

#include "model/diagnosis.h"

#include <map>
#include <string>
#include <string_view>

namespace model {

// Hands out the numbered placeholders of one report.
class Placeholders
{
public:
  enum class Kind { account, role, user, session, principal, resource, policy, statement, organization, root, unit, grant };

  // "<account-id-1>" for the first account seen, the same text again for the
  // same value.
  std::string of(Kind kind, const std::string& value);

private:
  static constexpr std::size_t kKinds = static_cast<std::size_t>(Kind::grant) + 1;
  std::map<std::string, std::string> m_given[kKinds];
};

CallerIdentity redact_identity(const CallerIdentity& identity);
CallerIdentity redact_identity(const CallerIdentity& identity, Placeholders& placeholders);
Diagnosis redact_diagnosis(Diagnosis diagnosis);

} // namespace model
