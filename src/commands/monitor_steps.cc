/*
 * Combines the error a command printed with the SDK's own record of the calls it made.
 * start_monitor begins the recording, and apply_call_record later compares the recorded failing
 * call with the printed reading, which it edits in place. A printed error with gaps in its code or
 * message is replaced by the record, one that contradicts the record is kept with a note, and
 * otherwise just the missing fields are filled in. The RecordedFailure it returns carries the
 * call, its action and its region, and recorded_request turns that into the request a diagnosis
 * can fall back on.
 */
#include "commands/monitor_steps.h"

#include "aws/call_history.h"
#include "permissions/reference_client.h"
#include "util/text.h"

#include <algorithm>
#include <utility>

// Declared outside the namespace so that it names the C library's variable; inside, it would be
// another variable, commands::environ.
extern char** environ;

namespace commands {

namespace {

using model::ParsedError;

// The printed error leaves out what the record holds: no code or message, a
// message the record continues (the output was cut), or no failure named.
bool printed_lacks(const ErrorReading& printed, const ErrorReading& recorded, const aws::MonitoredCall& failing)
{
  if (!printed.parsed) {
    return true;
  }
  const ParsedError& shown = *printed.parsed;
  // Dereferenced unchecked: the caller must have made sure that the record was parsed.
  const ParsedError& record = *recorded.parsed;
  // A client-side failure (no connection, a time-out) is what the printed
  // text describes already, unless it says nothing of AWS at all.
  if (!failing.failed() || failing.aws_exception.empty()) {
    return printed.kind == model::FailureKind::other && recorded.kind != model::FailureKind::other;
  }
  // "UnknownError" is the parser's word for a text that names no code.
  if (shown.code.empty() || shown.code == "UnknownError" || shown.message.empty()) {
    return true;
  }
  // The size test is strict, so equal messages do not count as cut. A printed message of 40
  // characters that begins a recorded one of 200 does, provided the codes match.
  if (shown.code == record.code && record.message.size() > shown.message.size() &&
      util::starts_with(record.message, shown.message)) {
    return true;
  }
  return printed.kind == model::FailureKind::other && recorded.kind != model::FailureKind::other;
}

// A value missing on either side is a gap and not a contradiction; two present and different
// values are needed.
bool disagree(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
  return a && b && *a != *b;
}

bool printed_disagrees(const ParsedError& shown, const ParsedError& record)
{
  return (!shown.code.empty() && !record.code.empty() && shown.code != record.code) ||
         disagree(shown.action, record.action) || disagree(shown.resource, record.resource);
}

// Never overwrites a value already there. The source is moved from, so the record should not be
// read for that field afterwards.
template <typename T> void fill(std::optional<T>& into, std::optional<T>& from)
{
  if (!into && from) {
    into = std::move(from);
  }
}

// What the record names and the printed error does not.
void fill_missing(ErrorReading& reading, ErrorReading& recorded)
{
  // Both sides must hold a parsed error; apply_call_record gets here only after checking the
  // record, and printed_lacks has ruled out an empty printed one. Code, message and failure kind
  // are not filled: they stay as printed.
  ParsedError& shown = *reading.parsed;
  ParsedError& record = *recorded.parsed;
  fill(shown.service, record.service);
  fill(shown.operation, record.operation);
  fill(shown.action, record.action);
  fill(shown.request_id, record.request_id);
  fill(shown.authorization_id, record.authorization_id);
  fill(shown.encoded_message, record.encoded_message);
  fill(shown.resource, record.resource);
  fill(shown.principal_arn, record.principal_arn);
  fill(shown.policy_arn, record.policy_arn);
  fill(shown.reported_cause, record.reported_cause);
  fill(reading.identity, recorded.identity);
}

std::string call_name(const aws::MonitoredCall& call)
{
  return call.service + " " + call.api;
}

// The emptiness test is needed because all_of is true for an empty range. Only lower-case ASCII
// letters, digits and hyphens may go into the reference request.
bool valid_prefix(const std::string& prefix)
{
  return !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The action the reference lists for the failing call's operation.
void look_up_action(RecordedFailure& failure, std::chrono::seconds timeout, std::vector<std::string>& notes)
{
  // Leaving early keeps the action that action_of_call derived; S3 is among the services not
  // looked up here.
  const std::optional<std::string> prefix = aws::iam_prefix_of_service_id(failure.failing->service);
  if (!prefix || *prefix == "s3" || !valid_prefix(*prefix)) {
    return;
  }
  std::vector<std::string> reference_notes;
  util::Result<permissions::ServiceReference> reference =
      permissions::fetch_service_reference(*prefix, timeout, reference_notes);
  if (!reference) {
    return;
  }
  // The reference's action replaces the derived one, and the notes of the fetch are passed on only
  // in that case, so a lookup that changed nothing leaves no trace in the report.
  if (std::optional<std::string> action = permissions::authorized_action(*reference, failure.failing->api)) {
    failure.action = std::move(action);
    failure.action_from_reference = true;
    notes.insert(notes.end(), reference_notes.begin(), reference_notes.end());
  }
}

} // namespace

std::unique_ptr<aws::CallMonitor> start_monitor(const cli::Run& options)
{
  // A null result is normal for the caller. It also covers an environment in which the user
  // already has monitoring set up, which is left alone.
  if (options.no_monitor || aws::user_monitors(environ)) {
    return nullptr;
  }
  util::Result<std::unique_ptr<aws::CallMonitor>> monitor = aws::CallMonitor::start();
  // Without a monitor the command runs as it would have; nothing to report.
  return monitor ? std::move(*monitor) : nullptr;
}

RecordedFailure apply_call_record(ErrorReading& reading, const std::vector<aws::MonitoredCall>& calls,
                                  std::optional<std::chrono::seconds> reference_timeout)
{
  RecordedFailure failure;
  failure.failing = aws::failing_call(calls);
  if (failure.failing == nullptr) {
    return failure;
  }
  const aws::MonitoredCall& failing = *failure.failing;
  // Set first as the fallback, since look_up_action overwrites it only on success. Without a
  // reference timeout no lookup is made.
  failure.action = aws::action_of_call(failing);
  if (reference_timeout) {
    look_up_action(failure, *reference_timeout, reading.notes);
  }
  if (!failing.region.empty()) {
    failure.region = failing.region;
  }

  // The record is put in printed form and read by the same parser, so that both readings can be
  // compared field by field.
  ErrorReading recorded = read_error_text(aws::printed_form(failing));
  if (recorded.parsed) {
    // This test must come first: it is true when the printed text held no parsed error, which
    // makes the dereferences in the other two branches valid.
    if (printed_lacks(reading, recorded, failing)) {
      // Saved before `reading` is overwritten. With printed notes A and recorded notes B, the
      // final order is A, the note on the switch, then B.
      std::vector<std::string> notes = std::move(reading.notes);
      // The record's own identity wins; the printed one is carried over only when the record names
      // none.
      if (reading.identity && !recorded.identity) {
        recorded.identity = std::move(reading.identity);
      }
      reading = std::move(recorded);
      notes.push_back("The command's output did not show the whole error; it was read from the SDK's own record "
                      "of the failing call (" +
                      call_name(failing) + ").");
      notes.insert(notes.end(), std::make_move_iterator(reading.notes.begin()),
                   std::make_move_iterator(reading.notes.end()));
      reading.notes = std::move(notes);
    } else if (printed_disagrees(*reading.parsed, *recorded.parsed)) {
      reading.notes.push_back("The command printed another error than the SDK recorded for its last failed call (" +
                              call_name(failing) + ": " + recorded.parsed->code + "); the printed error was used.");
    } else {
      fill_missing(reading, recorded);
    }
  }
  if (reading.parsed && !reading.parsed->operation) {
    reading.parsed->operation = failing.api;
  }
  // Only an unclassified or already throttled failure is relabelled, so a denial keeps its kind.
  // The kind is stored in the reading and in its parsed error, and both are set to stay in step.
  if (aws::failed_only_throttled(calls, failing) &&
      (reading.kind == model::FailureKind::other || reading.kind == model::FailureKind::throttling)) {
    reading.kind = model::FailureKind::throttling;
    if (reading.parsed) {
      reading.parsed->failure_kind = model::FailureKind::throttling;
    }
  }
  // Without an action the note names the call itself, such as "STS GetCallerIdentity".
  if (auto retried = aws::retry_note(calls, failing, failure.action.value_or(call_name(failing)))) {
    reading.notes.push_back(std::move(*retried));
  }
  return failure;
}

std::string request_named_note(const std::string& action, const aws::MonitoredCall& failing)
{
  return "The request (" + action + ") was named by the SDK's own record of the failing call (" + call_name(failing) +
         ").";
}

// Without a failing call the request stays at its defaults. With one, it is marked as coming from
// the record even when no action could be derived.
aws::InferredRequest recorded_request(const RecordedFailure& failure)
{
  aws::InferredRequest request;
  if (failure.failing != nullptr) {
    request.action = failure.action;
    request.from_sdk_record = true;
  }
  return request;
}

} // namespace commands
