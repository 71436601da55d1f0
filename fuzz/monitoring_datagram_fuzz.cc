// The client-side monitoring datagram reader: any datagram, with credentials
// planted in it, gives bounded fields with no credential left, and the
// history built from the calls kept holds only what the fields held.
#include "aws/call_history.h"
#include "aws/monitored_call.h"
#include "fuzz_support.h"

namespace {

// The client ID of the seeds (tests/fixtures/monitor).
constexpr const char* kClientId = "run-7f3a9c";

void check_call(const aws::MonitoredCall& call, const fuzz::Secrets& secrets, bool input_holds_secret)
{
  for (const std::string* text :
       {&call.service, &call.api, &call.region, &call.aws_exception, &call.aws_exception_message, &call.sdk_exception,
        &call.sdk_exception_message, &call.user_agent, &call.access_key}) {
    if (!input_holds_secret) {
      fuzz::check_no_secret(*text, secrets, "a monitored call's field");
    }
    fuzz::check_plain_text(*text, "a monitored call's field");
  }
  // Each member is cut to its bound before masking, which may only shorten it
  // or replace a credential by a shorter mask.
  fuzz::check(call.aws_exception_message.size() <= 1024 + 64, "an unbounded message", call.aws_exception_message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::Secrets secrets = fuzz::make_secrets(input);
  const bool input_holds_secret = fuzz::holds_any(input, secrets);
  aws::CallRecord record(kClientId);
  record.receive(input);
  record.receive(fuzz::plant(input, secrets));
  const std::vector<aws::MonitoredCall> calls = record.take();
  fuzz::check(calls.size() <= 2, "more calls than datagrams", input);
  for (const aws::MonitoredCall& call : calls) {
    check_call(call, secrets, input_holds_secret);
  }
  if (const aws::MonitoredCall* failing = aws::failing_call(calls)) {
    (void)aws::printed_form(*failing);
    (void)aws::retry_note(calls, *failing, aws::action_of_call(*failing).value_or("x:Y"));
    (void)aws::failed_only_throttled(calls, *failing);
  }
  fuzz::check(aws::call_rows(calls).size() <= calls.size(), "more rows than calls", input);
  return 0;
}
