/*
 * Checks how recorded AWS client monitoring datagrams are read and what is then said about the
 * calls in them. Fixture files hold one datagram per line; fixture_datagrams reads the lines and
 * fixture_calls passes them through an aws::CallRecord, which yields the list of calls that
 * failing_call, retry_note and call_rows work on. Cases that need a faulty or unusual datagram
 * edit the text of a good one, so they depend on how the fixtures spell and order their JSON
 * members. The client ID must be the one in the fixtures, or the reader drops the records.
 */
#include "aws/call_history.h"
#include "aws/monitored_call.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The client ID the fixtures were captured with.
constexpr const char* kClientId = "run-7f3a9c";

// Returns the lines of a fixture in file order. A file that cannot be opened yields no lines, so
// the check at the end reports a missing fixture as well as an empty one, by name.
std::vector<std::string> fixture_datagrams(const std::string& name)
{
  std::ifstream file(std::string(DENISCOPE_SOURCE_DIR) + "/tests/fixtures/monitor/" + name);
  std::vector<std::string> datagrams;
  for (std::string line; std::getline(file, line);) {
    datagrams.push_back(line);
  }
  EXPECT_FALSE(datagrams.empty()) << name;
  return datagrams;
}

// Feeds the whole fixture to one record and takes the result. Tests index into it, so they rely on
// the calls coming back in the order they were received.
std::vector<aws::MonitoredCall> fixture_calls(const std::string& name)
{
  aws::CallRecord record(kClientId);
  for (const std::string& datagram : fixture_datagrams(name)) {
    record.receive(datagram);
  }
  return record.take();
}

// Replaces the first match only. If `from` is absent the test is marked as failed and the text
// comes back unchanged; this way a fixture whose wording has moved is noticed here and not as a
// puzzling result later.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Compared whole with the message in the denied fixtures, so it must match them character for
// character. It contains quotes, which matters to with_final_message below.
const std::string kPutDenial =
    "User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: s3:PutObject on "
    "resource: \"arn:aws:s3:::example-reports/2026/q4.csv\" because no identity-based policy allows the s3:PutObject "
    "action";

TEST(MonitoringDatagram, ReadsTheAwsCliAndBoto3Records)
{
  struct Case
  {
    const char* fixture;
    std::size_t records;
    // Position in the order received. In these fixtures the failing call is the last record, after
    // the attempts that led to it.
    std::size_t failing_index;
    aws::CallKind kind;
    const char* api;
    std::int64_t status;
    const char* code;
    std::string message;
    std::int64_t attempts;
    bool max_retries;
  };
  // A HEAD response has no body, so the HeadObject row has the HTTP status as its code and no
  // denial text. The slowdown row is the one with retries: five attempts and then the call, six
  // records in all.
  const std::vector<Case> cases = {
      {"awscli-head-object-403.jsonl", 2, 1, aws::CallKind::call, "HeadObject", 403, "403", "Forbidden", 1, false},
      {"awscli-sync-put-denied.jsonl", 4, 3, aws::CallKind::call, "PutObject", 403, "AccessDenied", kPutDenial, 1,
       false},
      {"boto3-put-object-denied.jsonl", 2, 1, aws::CallKind::call, "PutObject", 403, "AccessDenied", kPutDenial, 1,
       false},
      {"awscli-put-object-slowdown.jsonl", 6, 5, aws::CallKind::call, "PutObject", 503, "SlowDown",
       "Please reduce your request rate.", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<aws::MonitoredCall> calls = fixture_calls(c.fixture);
    // Has to stop the test on a mismatch, since the next check indexes the vector with
    // failing_index.
    ASSERT_EQ(calls.size(), c.records);
    const aws::MonitoredCall* failing = aws::failing_call(calls);
    // Compares addresses, not contents: failing_call must point into the vector it was given, so
    // that vector has to outlive the pointer.
    ASSERT_EQ(failing, &calls[c.failing_index]);
    EXPECT_EQ(failing->kind, c.kind);
    EXPECT_EQ(failing->service, "S3");
    EXPECT_EQ(failing->api, c.api);
    EXPECT_EQ(failing->region, "us-east-1");
    EXPECT_EQ(failing->http_status, c.status);
    EXPECT_EQ(failing->aws_exception, c.code);
    EXPECT_EQ(failing->aws_exception_message, c.message);
    EXPECT_EQ(failing->attempt_count, c.attempts);
    EXPECT_EQ(failing->max_retries_exceeded, c.max_retries);
  }
}

TEST(MonitoringDatagram, MasksTheAccessKeyId)
{
  const std::vector<aws::MonitoredCall> calls = fixture_calls("boto3-put-object-denied.jsonl");
  // The key and the user agent are checked on the attempt record, which comes before the record of
  // the call itself.
  ASSERT_EQ(calls.front().kind, aws::CallKind::attempt);
  EXPECT_FALSE(calls.front().access_key.empty());
  // Part of the key may stay, as the field must not be empty, but this stretch of it must be gone.
  // Both checks are needed: an empty field would pass this one alone.
  EXPECT_EQ(calls.front().access_key.find("IOSFODNN7"), std::string::npos) << calls.front().access_key;
  EXPECT_NE(calls.front().user_agent.find("Boto3/1.26.27"), std::string::npos);
}

TEST(MonitoringDatagram, DropsWhatIsNotThisRunsRecord)
{
  const std::string real = fixture_datagrams("awscli-sync-put-denied.jsonl").back();
  // Shows that the unaltered record is accepted, so a refusal below comes from the one change made
  // to it.
  ASSERT_TRUE(aws::read_monitoring_datagram(real, kClientId));
  struct Case
  {
    const char* name;
    std::string datagram;
  };
  // The ID ending in 9c0 would pass a comparison by prefix, and the doubled record would pass a
  // parser that stops after the first value. In the last row the padding alone is 8192 bytes, so
  // the datagram is over the limit while still being well-formed JSON.
  const std::vector<Case> cases = {
      {"another client ID", replaced(real, "\"ClientId\":\"run-7f3a9c\"", "\"ClientId\":\"run-7f3a9d\"")},
      {"a client ID that starts like ours",
       replaced(real, "\"ClientId\":\"run-7f3a9c\"", "\"ClientId\":\"run-7f3a9c0\"")},
      {"no client ID", replaced(real, "\"ClientId\":\"run-7f3a9c\",", "")},
      {"a client ID that is no text", replaced(real, "\"ClientId\":\"run-7f3a9c\"", "\"ClientId\":7")},
      {"another version", replaced(real, "\"Version\":1", "\"Version\":2")},
      {"a version that is text", replaced(real, "\"Version\":1", "\"Version\":\"1\"")},
      {"another type", replaced(real, "\"Type\":\"ApiCall\"", "\"Type\":\"ApiCallSummary\"")},
      {"cut short", real.substr(0, real.size() / 2)},
      {"not JSON", "AccessDenied"},
      {"a JSON array", "[" + real + "]"},
      {"two values", real + real},
      {"empty", ""},
      {"larger than 8 KiB",
       replaced(real, "\"Latency\":50", "\"Latency\":50,\"Padding\":\"" + std::string(8192, 'x') + "\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(aws::read_monitoring_datagram(c.datagram, kClientId));
  }
}

// The datagram with its final exception message replaced by `message` (no
// quotes or backslashes in it).
std::string with_final_message(const std::string& datagram, const std::string& message)
{
  const std::string member = "\"FinalAwsExceptionMessage\":\"";
  const std::size_t start = datagram.find(member) + member.size();
  // Looks for the member that follows, not for the next quote, because the recorded message has
  // escaped quotes of its own. This needs Latency to come right after the message in the fixture.
  const std::size_t end = datagram.find("\",\"Latency\"", start);
  EXPECT_NE(end, std::string::npos);
  return datagram.substr(0, start) + message + datagram.substr(end);
}

TEST(MonitoringDatagram, KeepsWhatACutMessageStillSays)
{
  // The SDKs cut a long message; what is left is read as it is.
  const std::string real = fixture_datagrams("boto3-put-object-denied.jsonl").back();
  // 110 characters end inside the word "resource" (after "on re"), before the first quote of the
  // message, so the piece can be put into the JSON as it is.
  const std::string cut = kPutDenial.substr(0, 110);
  const std::optional<aws::MonitoredCall> call =
      aws::read_monitoring_datagram(with_final_message(real, cut), kClientId);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->aws_exception_message, cut);
  EXPECT_EQ(aws::printed_form(*call), "An error occurred (AccessDenied) when calling the PutObject operation: " + cut);
  // A member longer than this program keeps is cut on a character boundary.
  const std::string long_message = std::string(1023, 'a') + "\xc3\xa9" + "tail";
  // The two-byte character takes bytes 1024 and 1025. A cut at 1024 bytes would keep half of it,
  // so the whole character has to go and 1023 bytes remain.
  const std::optional<aws::MonitoredCall> bounded =
      aws::read_monitoring_datagram(with_final_message(real, long_message), kClientId);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->aws_exception_message, std::string(1023, 'a'));
}

TEST(CallRecord, KeepsTheLastTenThousand)
{
  const std::string real = fixture_datagrams("awscli-list-buckets.jsonl").back();
  aws::CallRecord record(kClientId);
  // Five more than fit: Op0 to Op4 are pushed out, Op5 becomes the oldest and the last number is
  // capacity + 4.
  for (std::size_t i = 0; i < aws::CallRecord::capacity + 5; ++i) {
    record.receive(replaced(real, "\"Api\":\"ListBuckets\"", "\"Api\":\"Op" + std::to_string(i) + "\""));
  }
  const std::vector<aws::MonitoredCall> calls = record.take();
  ASSERT_EQ(calls.size(), aws::CallRecord::capacity);
  EXPECT_EQ(calls.front().api, "Op5");
  EXPECT_EQ(calls.back().api, "Op" + std::to_string(aws::CallRecord::capacity + 4));
}

TEST(CallHistory, NamesTheFailingCallAndItsRetries)
{
  const std::vector<aws::MonitoredCall> slowed = fixture_calls("awscli-put-object-slowdown.jsonl");
  const aws::MonitoredCall* failing = aws::failing_call(slowed);
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(aws::action_of_call(*failing), "s3:PutObject");
  // The first of the five attempts is no retry, hence 4. The three attempts of the killed command
  // below give 2 in the same way.
  EXPECT_EQ(aws::retry_note(slowed, *failing, "s3:PutObject"),
            "the command retried s3:PutObject 4 times after SlowDown before failing");
  EXPECT_TRUE(aws::failed_only_throttled(slowed, *failing));

  // A command killed before its call ended leaves attempts only.
  const std::vector<aws::MonitoredCall> killed(slowed.begin(), slowed.begin() + 3);
  const aws::MonitoredCall* last_attempt = aws::failing_call(killed);
  // With no ended call in the list, the last attempt stands in for it.
  ASSERT_EQ(last_attempt, &killed[2]);
  EXPECT_EQ(aws::retry_note(killed, *last_attempt, "s3:PutObject"),
            "the command retried s3:PutObject 2 times after SlowDown before failing");

  const std::vector<aws::MonitoredCall> denied = fixture_calls("awscli-sync-put-denied.jsonl");
  // A single attempt means nothing was retried, so there is no note at all, not one that says 0
  // times.
  EXPECT_EQ(aws::retry_note(denied, *aws::failing_call(denied), "s3:PutObject"), std::nullopt);
  EXPECT_FALSE(aws::failed_only_throttled(denied, *aws::failing_call(denied)));
  EXPECT_EQ(aws::printed_form(*aws::failing_call(denied)),
            "An error occurred (AccessDenied) when calling the PutObject operation: " + kPutDenial);

  // The temporary vector lives until the end of this statement, which is enough because the
  // pointer is compared and not followed.
  EXPECT_EQ(aws::failing_call(fixture_calls("awscli-list-buckets.jsonl")), nullptr);
}

TEST(CallHistory, ActionOfEachService)
{
  struct Case
  {
    const char* service;
    const char* api;
    std::optional<std::string> action;
  };
  // The action often differs from the API name: S3 authorises HeadObject as s3:GetObject and
  // ListObjectsV2 as s3:ListBucket, and SFN uses the prefix states. API Gateway has no action per
  // API name, so it gives none, as does a call without a name.
  const std::vector<Case> cases = {
      {"S3", "HeadObject", "s3:GetObject"},
      {"S3", "ListObjectsV2", "s3:ListBucket"},
      {"STS", "AssumeRole", "sts:AssumeRole"},
      {"Secrets Manager", "GetSecretValue", "secretsmanager:GetSecretValue"},
      {"CloudWatch Logs", "PutLogEvents", "logs:PutLogEvents"},
      {"SFN", "StartExecution", "states:StartExecution"},
      {"API Gateway", "GetRestApis", std::nullopt},
      {"S3", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.api);
    aws::MonitoredCall call;
    call.service = c.service;
    call.api = c.api;
    EXPECT_EQ(aws::action_of_call(call), c.action);
  }
}

TEST(CallHistory, CountsRepeatedCallsInAtMostFiftyRows)
{
  std::vector<aws::MonitoredCall> calls = fixture_calls("awscli-sync-put-denied.jsonl");
  // A separate copy is needed because a vector must not be given its own iterators to insert from.
  const std::vector<aws::MonitoredCall> once = calls;
  calls.insert(calls.end(), once.begin(), once.end());
  const std::vector<model::CallRow> rows = aws::call_rows(calls);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0], (model::CallRow{"S3", "ListObjectsV2", "us-east-1", 200, "", 2}));
  EXPECT_EQ(rows[1], (model::CallRow{"S3", "PutObject", "us-east-1", 403, "AccessDenied", 2}));

  std::vector<aws::MonitoredCall> many;
  // 60 calls over 55 names: Op0 to Op4 come twice, the second time at i = 55 to 59, when more
  // names than the limit have been seen. A repeat must still be added to its existing row, so the
  // first row counts 2.
  for (int i = 0; i < 60; ++i) {
    aws::MonitoredCall call = once[1];
    call.api = "Op" + std::to_string(i % 55);
    many.push_back(call);
  }
  const std::vector<model::CallRow> capped = aws::call_rows(many);
  ASSERT_EQ(capped.size(), aws::call_row_limit);
  EXPECT_EQ(capped[0].count, 2U);

  // Attempts are listed only when no call ended.
  const std::vector<aws::MonitoredCall> slowed = fixture_calls("awscli-put-object-slowdown.jsonl");
  // Leaves out the sixth record, the ended call. The five attempts then make one row with count 5,
  // whereas the full list counts the call once and ignores them.
  const std::vector<aws::MonitoredCall> attempts(slowed.begin(), slowed.begin() + 5);
  EXPECT_EQ(aws::call_rows(attempts),
            (std::vector<model::CallRow>{{"S3", "PutObject", "us-east-1", 503, "SlowDown", 5}}));
  EXPECT_EQ(aws::call_rows(slowed),
            (std::vector<model::CallRow>{{"S3", "PutObject", "us-east-1", 503, "SlowDown", 1}}));
}

} // namespace
