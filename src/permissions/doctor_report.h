#pragma once

// What `doctor` found out and how it tells it: which of the program's
// diagnostics work with the current AWS CLI and credentials.

#include "model/diagnosis.h"
#include "util/result.h"
#include "util/sink.h"

#include <optional>
#include <string>

namespace permissions {

struct DoctorReport
{
  // The caller, redacted with --redact; absent when it could not be
  // determined (NOT READY).
  std::optional<model::CallerIdentity> identity;
  // Why the identity is unknown; only when NOT READY.
  std::string credential_detail;
  // Why policy simulation is unavailable; absent when it is available.
  // Only meaningful when READY.
  std::optional<std::string> simulation_detail;

  bool ready() const { return identity.has_value(); }

  bool operator==(const DoctorReport&) const = default;
};

void write_doctor_text(const DoctorReport& report, util::OutputSink& sink);
// Members in ascending order of their names, nested objects likewise.
void write_doctor_json(const DoctorReport& report, util::OutputSink& sink);

} // namespace permissions
