#pragma once

// What a run's recorded calls say about its failure: which call failed, the
// IAM action it needed, its retries, and the calls made, counted.

#include "aws/monitored_call.h"
#include "model/diagnosis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace aws {

// The calls listed in a report, at most; repeats of a listed one are counted.
inline constexpr std::size_t call_row_limit = 50;

// The last ApiCall that ended in an error; without one (a command killed
// before its call ended), the last attempt that did; else none.
const MonitoredCall* failing_call(const std::vector<MonitoredCall>& calls);

// The IAM service prefix of an SDK service ID ("S3" -> s3, "Secrets
// Manager" -> secretsmanager); none for services whose actions are not
// named after their operations.
std::optional<std::string> iam_prefix_of_service_id(const std::string& service);

// The IAM action a call needed: S3's by its table of operations, any other
// service's "prefix:Operation".
std::optional<std::string> action_of_call(const MonitoredCall& call);

// The call's error as the AWS CLI would print it, for the error-text parser.
std::string printed_form(const MonitoredCall& call);

// "the command retried s3:PutObject 4 times after SlowDown before failing",
// when the failing call was attempted more than once.
std::optional<std::string> retry_note(const std::vector<MonitoredCall>& calls, const MonitoredCall& failing,
                                      const std::string& action);

// Whether every failed attempt of the failing call was throttled.
bool failed_only_throttled(const std::vector<MonitoredCall>& calls, const MonitoredCall& failing);

// The calls made (the attempts of a run with no ended call), one row per
// service, operation, region, status and error code, in the order first made.
std::vector<model::CallRow> call_rows(const std::vector<MonitoredCall>& calls);

} // namespace aws
