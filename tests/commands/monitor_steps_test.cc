/*
 * Checks how an error read from a command's output is combined with the SDK's own record of the
 * calls that the command made. The printed text is read first, and the record is then applied to
 * that reading in place: it fills in what the output lacks, adds notes, and yields the failing
 * call with its IAM action and region. A printed denial that contradicts the record is kept. The
 * last tests use a local reference server to see when an action name is looked up and when it is
 * derived from the operation.
 */
#include "aws/monitored_call.h"
#include "commands/monitor_steps.h"
#include "permissions/reference_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Replays a saved record line by line, as if it were arriving from a running command, and returns
// the calls collected from it. A file that cannot be opened gives no lines and no error here, so a
// wrong name shows up only in the expectations of the test using it.
std::vector<aws::MonitoredCall> fixture_calls(const std::string& name)
{
  std::ifstream file(std::string(DENISCOPE_SOURCE_DIR) + "/tests/fixtures/monitor/" + name);
  aws::CallRecord record("run-7f3a9c");
  for (std::string line; std::getline(file, line);) {
    record.receive(line);
  }
  return record.take();
}

// The service's message without the AWS CLI's prefix. Tests compare the recovered message with
// exactly this text, so it has to match the one in the boto3-put-object-denied.jsonl fixture.
const std::string kPutDenial =
    "User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: s3:PutObject on "
    "resource: \"arn:aws:s3:::example-reports/2026/q4.csv\" because no identity-based policy allows the s3:PutObject "
    "action";
const std::string kPrintedPutDenial =
    "An error occurred (AccessDenied) when calling the PutObject operation: " + kPutDenial;
const std::string kFromRecordNote =
    "The command's output did not show the whole error; it was read from the SDK's own record of the failing call "
    "(S3 PutObject).";

// Compares whole notes, not parts of them, and ignores their order, so a test fails if the wording
// of a note changes.
bool has_note(const commands::ErrorReading& reading, const std::string& note)
{
  for (const std::string& each : reading.notes) {
    if (each == note) {
      return true;
    }
  }
  return false;
}

TEST(CallRecordReading, TheRecordStandsInForAMissingOrCutError)
{
  struct Case
  {
    const char* name;
    std::string printed;
  };
  // The prefix takes 71 characters, so cutting at 120 keeps 49 of the message and ends inside the
  // role name, at "assumed-role/Data". The action, resource and cause are lost and can come only
  // from the record.
  const std::vector<Case> cases = {
      {"a program that prints only its own words", "upload failed\n"},
      {"a printed error cut short", kPrintedPutDenial.substr(0, 120) + "\n"},
      {"a code without its message (a JavaScript err.message)", "AccessDenied\n"},
  };
  const std::vector<aws::MonitoredCall> calls = fixture_calls("boto3-put-object-denied.jsonl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each row because applying the record changes the reading, while the recorded
    // calls are shared by all rows.
    commands::ErrorReading reading = commands::read_error_text(c.printed);
    const commands::RecordedFailure failure = commands::apply_call_record(reading, calls);
    ASSERT_NE(failure.failing, nullptr);
    EXPECT_EQ(failure.action, "s3:PutObject");
    EXPECT_EQ(failure.region, "us-east-1");
    EXPECT_EQ(reading.kind, model::FailureKind::authorization);
    ASSERT_TRUE(reading.parsed);
    EXPECT_EQ(reading.parsed->code, "AccessDenied");
    // The complete message replaces the cut or absent one, and the action, resource, cause and
    // identity checked below are all found in its words.
    EXPECT_EQ(reading.parsed->message, kPutDenial);
    EXPECT_EQ(reading.parsed->operation, "PutObject");
    EXPECT_EQ(reading.parsed->action, "s3:PutObject");
    EXPECT_EQ(reading.parsed->resource, "arn:aws:s3:::example-reports/2026/q4.csv");
    EXPECT_EQ(reading.parsed->reported_cause, model::DenialCause::missing_identity_allow);
    ASSERT_TRUE(reading.identity);
    EXPECT_EQ(reading.identity->arn, "arn:aws:sts::123456789012:assumed-role/DataReader/alice");
    EXPECT_TRUE(has_note(reading, kFromRecordNote));
  }
}

TEST(CallRecordReading, APrintedDenialThatDisagreesWins)
{
  // A complete denial for GetObject, set against a record whose last failure is PutObject. What
  // was printed has to win, with a note naming the call that was passed over.
  const std::string other = "An error occurred (AccessDenied) when calling the GetObject operation: User: "
                            "arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: "
                            "s3:GetObject on resource: \"arn:aws:s3:::example-reports/2026/q3.csv\" because no "
                            "identity-based policy allows the s3:GetObject action";
  commands::ErrorReading reading = commands::read_error_text(other);
  (void)commands::apply_call_record(reading, fixture_calls("awscli-sync-put-denied.jsonl"));
  ASSERT_TRUE(reading.parsed);
  EXPECT_EQ(reading.parsed->action, "s3:GetObject");
  EXPECT_EQ(reading.parsed->operation, "GetObject");
  EXPECT_TRUE(has_note(reading, "The command printed another error than the SDK recorded for its last failed call "
                                "(S3 PutObject: AccessDenied); the printed error was used."));
}

TEST(CallRecordReading, AnAgreeingErrorKeepsItsWordsAndGainsTheOperation)
{
  // The AWS CLI's own line for a HEAD denial, which has no body.
  commands::ErrorReading reading =
      commands::read_error_text("An error occurred (403) when calling the HeadObject operation: Forbidden\n");
  const commands::RecordedFailure failure =
      commands::apply_call_record(reading, fixture_calls("awscli-head-object-403.jsonl"));
  // The permission is not named after the operation: a HeadObject request is authorized by
  // s3:GetObject.
  EXPECT_EQ(failure.action, "s3:GetObject");
  ASSERT_TRUE(reading.parsed);
  // The printed code stays as it was, and with no disagreement and nothing replaced there is no
  // note to add.
  EXPECT_EQ(reading.parsed->code, "403");
  EXPECT_EQ(reading.parsed->operation, "HeadObject");
  EXPECT_TRUE(reading.notes.empty());
  EXPECT_TRUE(commands::recorded_request(failure).from_sdk_record);
}

TEST(CallRecordReading, RetriedThrottlingIsANoteAndTheKind)
{
  commands::ErrorReading reading = commands::read_error_text("upload failed\n");
  (void)commands::apply_call_record(reading, fixture_calls("awscli-put-object-slowdown.jsonl"));
  // The printed text names no error at all, so this kind can come only from the record.
  EXPECT_EQ(reading.kind, model::FailureKind::throttling);
  EXPECT_TRUE(has_note(reading, "the command retried s3:PutObject 4 times after SlowDown before failing"));
}

TEST(CallRecordReading, NoRecordChangesNothing)
{
  commands::ErrorReading reading = commands::read_error_text(kPrintedPutDenial);
  // A second reading of the same text serves as the baseline, since the first is modified in
  // place.
  const commands::ErrorReading before = commands::read_error_text(kPrintedPutDenial);
  const commands::RecordedFailure failure =
      commands::apply_call_record(reading, fixture_calls("awscli-list-buckets.jsonl"));
  // Null means that the record held no failed call to use, in which case the reading must come
  // through unchanged.
  EXPECT_EQ(failure.failing, nullptr);
  EXPECT_EQ(reading.parsed->operation, before.parsed->operation);
  EXPECT_EQ(reading.notes, before.notes);
  EXPECT_FALSE(commands::recorded_request(failure).from_sdk_record);
}

// The reference names the action of an operation outside S3; S3's come from
// the built-in table without a request.
class CallRecordReference : public permissions::testing::ReferenceServerTest
{
};

// Builds a refusal whose message names neither action nor resource, so the action has to be worked
// out from the service and operation. A single attempt means there are no retries to report.
aws::MonitoredCall denied_call(const std::string& service, const std::string& api)
{
  aws::MonitoredCall call;
  call.service = service;
  call.api = api;
  call.region = "us-east-1";
  call.http_status = 403;
  call.aws_exception = "UnauthorizedOperation";
  call.aws_exception_message = "You are not authorized to perform this operation.";
  call.attempt_count = 1;
  return call;
}

TEST_F(CallRecordReference, NamesTheActionOfAnOperationOutsideS3)
{
  struct Case
  {
    const char* service;
    const char* api;
    const char* action;
    bool from_reference;
    // The exact requests the reference server should see for this row, in order.
    std::vector<std::string> requests;
  };
  // The first two rows make the same two requests, but only RunInstances gets its action from the
  // reference. TerminateInstances falls back to the service and operation names, giving
  // ec2:TerminateInstances with the flag false. The second row fetches both documents again, so
  // nothing is carried over from the first.
  const std::vector<Case> cases = {
    {"EC2", "RunInstances", "ec2:RunInstances", true,
     {"https GET /ok/v1/service-list.json", "https GET /ok/v1/ec2/ec2.json"}},
    {"EC2", "TerminateInstances", "ec2:TerminateInstances", false,
     {"https GET /ok/v1/service-list.json", "https GET /ok/v1/ec2/ec2.json"}},
    {"S3", "HeadObject", "s3:GetObject", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    commands::ErrorReading reading = commands::read_error_text("failed\n");
    const commands::RecordedFailure failure =
      commands::apply_call_record(reading, {denied_call(c.service, c.api)}, std::chrono::seconds(2));
    EXPECT_EQ(failure.action, c.action);
    EXPECT_EQ(failure.action_from_reference, c.from_reference);
    EXPECT_EQ(server().new_requests(), c.requests);
  }
  // Without the reference, the operation's own name.
  env.set("DENISCOPE_REFERENCE_URL", "http://127.0.0.1:9/");
  // The name comes out the same as it did with the reference, so the flag is what shows that the
  // fallback was taken.
  commands::ErrorReading reading = commands::read_error_text("failed\n");
  const commands::RecordedFailure failure =
    commands::apply_call_record(reading, {denied_call("EC2", "RunInstances")}, std::chrono::seconds(1));
  EXPECT_EQ(failure.action, "ec2:RunInstances");
  EXPECT_FALSE(failure.action_from_reference);
}

} // namespace
