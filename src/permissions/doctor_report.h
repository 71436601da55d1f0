#pragma once

// What `doctor` found out and how it tells it: which of the program's
// diagnostics work with the current AWS CLI and credentials.

#include "model/diagnosis.h"
#include "util/result.h"
#include "util/sink.h"

#include <optional>
#include <string>
#include <vector>

namespace permissions {

// The AWS CLI that the checks started.
struct AwsCliFound
{
  std::string name; // as given with --aws-cli
  // Where it was found (the name itself when it holds a "/"); none when it
  // is not an executable file.
  std::optional<std::string> path;
  // The first line that `aws --version` printed; none when it failed.
  std::optional<std::string> version;
  // Whether it knows the iam-toolbox command (AWS's own evaluation of a
  // denial); none when its answer said neither.
  std::optional<bool> iam_toolbox = std::nullopt;

  bool operator==(const AwsCliFound&) const = default;
};

struct ReferenceCheck
{
  // Why the index could not be read; none when it was.
  std::optional<std::string> failure;

  bool operator==(const ReferenceCheck&) const = default;
};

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

  // Which AWS CLI was used, and whether the public Service Authorization
  // Reference answered. Each is written only when set.
  std::optional<AwsCliFound> aws_cli = std::nullopt;
  std::optional<ReferenceCheck> reference = std::nullopt;
  // The profile, region and credential source the checks used and
  // deniscope's version, as "name: value" lines (text report only).
  std::vector<std::string> settings = {};

  bool ready() const { return identity.has_value(); }

  bool operator==(const DoctorReport&) const = default;
};

void write_doctor_text(const DoctorReport& report, util::OutputSink& sink);
// Members in ascending order of their names, nested objects likewise.
void write_doctor_json(const DoctorReport& report, util::OutputSink& sink);

} // namespace permissions
