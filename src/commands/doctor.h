#pragma once

// `doctor`: one identity lookup and one policy simulation tell which of the
// program's diagnostics will work with the current credentials.

#include "cli/cli.h"
#include "permissions/doctor_report.h"

namespace commands {

// At most two AWS CLI calls: the identity, then (once it is known) a
// simulation of sts:GetCallerIdentity on "*". Never fails: a failure is
// what the report says.
permissions::DoctorReport check_doctor(const cli::DoctorOptions& options);

// Which AWS CLI `options` names (its path, and the version that
// `--version` prints: one more AWS CLI call) and whether the public Service
// Authorization Reference answers (one request); never fails.
void describe_environment(const cli::DoctorOptions& options, permissions::DoctorReport& report);

// The whole command: the report on standard output; 0 for READY, 2 for
// NOT READY or a report that could not be written.
int run_doctor(const cli::DoctorOptions& options);

} // namespace commands
