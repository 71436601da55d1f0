#pragma once

// The steps of `run` that use the SDK's own record of the command's AWS
// calls (client-side monitoring): starting the monitor, and reading the
// failing call into what the printed error says.

#include "aws/call_monitor.h"
#include "aws/inferred_request.h"
#include "cli/cli.h"
#include "commands/diagnosis_steps.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// A monitor for the command, unless --no-monitor was given, the user's
// environment monitors the command already, or no socket could be had.
std::unique_ptr<aws::CallMonitor> start_monitor(const cli::Run& options);

// What the record says about the failure.
struct RecordedFailure
{
  const aws::MonitoredCall* failing = nullptr;
  // The IAM action the failing call needed.
  std::optional<std::string> action;
  // That action is the one the Service Authorization Reference lists for the
  // operation, not "prefix:Operation".
  bool action_from_reference = false;
  // Its region.
  std::optional<std::string> region;
};

// Reads the failing call of `calls` into `reading`: its error stands in for
// a printed one that is missing, cut or says nothing; a printed denial that
// disagrees with it wins, with a note. Throttling and retries become notes
// and, for a call that only met throttling, the failure kind. With a
// `reference_timeout`, the action of an operation outside S3 is looked up in
// the Service Authorization Reference (its saved copy when AWS cannot be
// reached); S3's come from the table `run` has of them.
RecordedFailure apply_call_record(ErrorReading& reading, const std::vector<aws::MonitoredCall>& calls,
                                  std::optional<std::chrono::seconds> reference_timeout = std::nullopt);

// The note that the request's action came from the record.
std::string request_named_note(const std::string& action, const aws::MonitoredCall& failing);

// The request the record names, for a program whose command line is not read.
aws::InferredRequest recorded_request(const RecordedFailure& failure);

} // namespace commands
