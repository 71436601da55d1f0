#pragma once

// What an AWS SDK reports about each of its API calls when client-side
// monitoring is on: one JSON datagram per attempt and one per call, sent to
// a UDP port on the local host. The AWS CLI (v1 and v2), boto3/botocore, the
// JavaScript SDK v2, the Go SDK v1 and the Java SDK v1 send them.

#include "runner/datagram_listener.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aws {

enum class CallKind { call, attempt };

// One datagram's fields, as sent (the SDK may have cut long messages). A
// call's Final* fields and an attempt's plain ones land in the same members.
struct MonitoredCall
{
  CallKind kind = CallKind::call;
  // The SDK's service ID ("S3", "Secrets Manager") and the operation.
  std::string service;
  std::string api;
  std::string region;
  std::optional<std::int64_t> http_status;
  std::string aws_exception;
  std::string aws_exception_message;
  std::string sdk_exception;
  std::string sdk_exception_message;
  // An ApiCall's attempts; 0 when not given.
  std::int64_t attempt_count = 0;
  bool max_retries_exceeded = false;
  std::string user_agent;
  std::string access_key;

  bool failed() const { return !aws_exception.empty() || !sdk_exception.empty(); }
  bool operator==(const MonitoredCall&) const = default;
};

// The one datagram version this program reads.
inline constexpr std::int64_t monitoring_version = 1;

// A datagram of this run: none unless it is a JSON object of version 1 with
// `client_id` as its ClientId and a Type of ApiCall or ApiCallAttempt. Each
// text member is kept to a bounded length (a cut one keeps whole UTF-8
// characters); nothing is masked yet.
std::optional<MonitoredCall> read_monitoring_datagram(std::string_view datagram, std::string_view client_id);

// The calls of one run, kept as they arrive on the listener's thread: at
// most the last `capacity`, each of bounded size.
class CallRecord final : public runner::DatagramReceiver
{
public:
  static constexpr std::size_t capacity = 10'000;

  explicit CallRecord(std::string client_id) : m_client_id(std::move(client_id)) {}
  void receive(std::string_view datagram) override;
  // The calls kept, in the order they arrived, every text masked; the
  // record is left empty.
  std::vector<MonitoredCall> take();

private:
  const std::string m_client_id;
  mutable std::mutex m_mutex;
  std::deque<MonitoredCall> m_calls;
};

} // namespace aws
