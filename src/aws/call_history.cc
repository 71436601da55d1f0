/*
 * Picks the failure out of a run's recorded calls and turns it into an IAM action, an error line,
 * a retry note and report rows. The pointer from failing_call leads into the caller's own vector,
 * and the record behind it is what the other functions take as the failing call. The retry and
 * throttling checks also need the whole list, where they look up failed attempts of the same
 * operation. Records are either ended calls or single attempts, and the kind decides which record
 * wins, how tries are counted and what is listed.
 */
#include "aws/call_history.h"

#include "aws/inferred_request.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace aws {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Service IDs (lowered, spaces dropped) whose IAM prefix is another word;
// the rest go through the AWS CLI's service words.
constexpr std::array kServiceIdPrefixes = {
    Pair{"cloudwatchlogs", "logs"},
    Pair{"sfn", "states"},
    Pair{"elasticloadbalancingv2", "elasticloadbalancing"},
    Pair{"cognitoidentityprovider", "cognito-idp"},
    Pair{"eventbridge", "events"},
    Pair{"databasemigrationservice", "dms"},
    Pair{"costexplorer", "ce"},
};

// Error codes of a request rate limit.
constexpr std::array kThrottlingCodes = {
    std::string_view("Throttling"),
    std::string_view("ThrottlingException"),
    std::string_view("ThrottledException"),
    std::string_view("RequestThrottledException"),
    std::string_view("TooManyRequestsException"),
    std::string_view("ProvisionedThroughputExceededException"),
    std::string_view("TransactionInProgressException"),
    std::string_view("RequestLimitExceeded"),
    std::string_view("BandwidthLimitExceeded"),
    std::string_view("LimitExceededException"),
    std::string_view("RequestThrottled"),
    std::string_view("SlowDown"),
    std::string_view("PriorRequestNotComplete"),
    std::string_view("EC2ThrottledException"),
};

bool throttled(const MonitoredCall& call)
{
  // Matches the whole code, case included, and looks only at the AWS code: a call with just an SDK
  // exception is not throttled.
  return std::find(kThrottlingCodes.begin(), kThrottlingCodes.end(), call.aws_exception) != kThrottlingCodes.end();
}

const std::string& error_code(const MonitoredCall& call)
{
  // Returns a reference into the record, so it must not outlive the call; it is empty when both
  // fields are.
  return call.aws_exception.empty() ? call.sdk_exception : call.aws_exception;
}

bool same_operation(const MonitoredCall& a, const MonitoredCall& b)
{
  // Region is left out, so failures of one operation in two regions are pooled.
  return a.service == b.service && a.api == b.api;
}

// The failed attempts of the failing call's operation: of the whole run,
// since attempts carry no call of their own.
std::vector<const MonitoredCall*> failed_attempts(const std::vector<MonitoredCall>& calls, const MonitoredCall& failing)
{
  std::vector<const MonitoredCall*> attempts;
  for (const MonitoredCall& call : calls) {
    if (call.kind == CallKind::attempt && call.failed() && same_operation(call, failing)) {
      // These pointers are good only while the caller's vector stays unchanged.
      attempts.push_back(&call);
    }
  }
  return attempts;
}

} // namespace

const MonitoredCall* failing_call(const std::vector<MonitoredCall>& calls)
{
  const MonitoredCall* attempt = nullptr;
  // Walking from the end makes the first failed call found the latest one. A failed attempt does
  // not stop the walk, since an earlier failed call still takes precedence over it.
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (!call->failed()) {
      continue;
    }
    if (call->kind == CallKind::call) {
      return &*call;
    }
    if (attempt == nullptr) {
      attempt = &*call;
    }
  }
  return attempt;
}

std::optional<std::string> iam_prefix_of_service_id(const std::string& service)
{
  std::string word;
  for (char c : service) {
    if (c == ' ' || c == '-') {
      continue;
    }
    // Lowers ASCII letters only, whatever the locale: "CloudWatch Logs" becomes "cloudwatchlogs",
    // which the table maps to logs.
    word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (const auto& [id, prefix] : kServiceIdPrefixes) {
    if (word == id) {
      return std::string(prefix);
    }
  }
  return iam_prefix_of_cli_service(word);
}

std::optional<std::string> action_of_call(const MonitoredCall& call)
{
  const std::optional<std::string> prefix = iam_prefix_of_service_id(call.service);
  if (!prefix || call.api.empty()) {
    return std::nullopt;
  }
  // S3 operations can differ from their actions, as ListObjectsV2 needs s3:ListBucket, so joining
  // prefix and operation would not do there.
  return *prefix + ":" + (*prefix == "s3" ? s3_action_for_operation(call.api) : call.api);
}

std::string printed_form(const MonitoredCall& call)
{
  if (call.aws_exception.empty()) {
    return call.sdk_exception_message.empty() ? call.sdk_exception : call.sdk_exception_message;
  }
  return "An error occurred (" + call.aws_exception + ") when calling the " + call.api +
         " operation: " + call.aws_exception_message;
}

std::optional<std::string> retry_note(const std::vector<MonitoredCall>& calls, const MonitoredCall& failing,
                                      const std::string& action)
{
  const std::vector<const MonitoredCall*> attempts = failed_attempts(calls, failing);
  // An ended call carries its own count; a lone attempt has none, so the failed attempts found,
  // itself included, stand in.
  const std::int64_t tries =
      failing.kind == CallKind::call ? failing.attempt_count : static_cast<std::int64_t>(attempts.size());
  if (tries < 2) {
    return std::nullopt;
  }
  // The codes the earlier attempts met, each once, in order.
  std::vector<std::string> codes;
  for (const MonitoredCall* attempt : attempts) {
    // Later codes beyond three distinct ones are dropped to keep the sentence short.
    if (std::find(codes.begin(), codes.end(), error_code(*attempt)) == codes.end() && codes.size() < 3) {
      codes.push_back(error_code(*attempt));
    }
  }
  // The count can be two or more with no failed attempts recorded; the failing call's own code
  // then fills the list.
  if (codes.empty()) {
    codes.push_back(error_code(failing));
  }
  std::string after;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Three codes give "A, B and C", two give "A and B".
    after += (i == 0 ? "" : i + 1 == codes.size() ? " and " : ", ") + codes[i];
  }
  // The first try is no retry: 2 tries read "once", 5 read "4 times".
  const std::int64_t retries = tries - 1;
  return "the command retried " + action + " " +
         (retries == 1 ? std::string("once") : std::to_string(retries) + " times") + " after " + after +
         " before failing";
}

bool failed_only_throttled(const std::vector<MonitoredCall>& calls, const MonitoredCall& failing)
{
  if (!throttled(failing)) {
    return false;
  }
  // With no attempts recorded, the failing call's own code decides alone.
  for (const MonitoredCall* attempt : failed_attempts(calls, failing)) {
    if (!throttled(*attempt)) {
      return false;
    }
  }
  return true;
}

std::vector<model::CallRow> call_rows(const std::vector<MonitoredCall>& calls)
{
  // Listing one kind only keeps a call and its own attempts from both being counted.
  const bool any_call =
      std::any_of(calls.begin(), calls.end(), [](const MonitoredCall& call) { return call.kind == CallKind::call; });
  const CallKind listed = any_call ? CallKind::call : CallKind::attempt;
  std::vector<model::CallRow> rows;
  for (const MonitoredCall& call : calls) {
    if (call.kind != listed) {
      continue;
    }
    model::CallRow row{call.service, call.api, call.region, call.http_status, error_code(call), 1};
    const auto same = std::find_if(rows.begin(), rows.end(), [&](const model::CallRow& listed_row) {
      return listed_row.service == row.service && listed_row.operation == row.operation &&
             listed_row.region == row.region && listed_row.status == row.status &&
             listed_row.error_code == row.error_code;
    });
    // Once the rows are full, repeats of a listed row still add to its count, while new
    // combinations are left out.
    if (same != rows.end()) {
      ++same->count;
    } else if (rows.size() < call_row_limit) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

} // namespace aws
