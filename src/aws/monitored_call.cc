/*
 * Turns monitoring datagrams into MonitoredCall values and holds those of one run until they are
 * collected. CallRecord::receive parses and filters a datagram before it takes the lock, then
 * appends the result to a bounded deque. CallRecord::take empties that deque under the same mutex
 * and masks the texts once the lock is released. Texts waiting in the deque are therefore still
 * unmasked, and take is what makes them fit to hand out.
 */
#include "aws/monitored_call.h"

#include "model/mask.h"
#include "util/json.h"

namespace aws {

namespace {

// What a datagram of the known members can hold, with room to spare.
constexpr util::JsonBudget datagram_budget{200, 4};
// The SDKs cut an exception message at 512 characters and the rest far
// shorter; what is kept of a member sent longer is its start.
constexpr std::size_t message_limit = 1024;
constexpr std::size_t name_limit = 256;

// `text` cut to at most `limit` bytes, never inside a UTF-8 character.
std::string bounded(std::string_view text, std::size_t limit)
{
  if (text.size() <= limit) {
    return std::string(text);
  }
  std::size_t end = limit;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte. With a
  // limit of 256 and a three-byte character at 255 to 257, text[256] is a continuation byte, end
  // becomes 255 and the whole character is dropped.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(text.substr(0, end));
}

std::string text_member(const nlohmann::json& object, const char* name, std::size_t limit = name_limit)
{
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return {};
  }
  return bounded(found->get_ref<const std::string&>(), limit);
}

// The first of the two names that is a text: an ApiCall's Final* member or
// an attempt's plain one.
std::string either_text(const nlohmann::json& object, const char* final_name, const char* name,
                        std::size_t limit = name_limit)
{
  std::string value = text_member(object, final_name, limit);
  // A first member that is missing, not a string or empty falls through to the second name.
  return value.empty() ? text_member(object, name, limit) : value;
}

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name)
{
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

} // namespace

std::optional<MonitoredCall> read_monitoring_datagram(std::string_view datagram, std::string_view client_id)
{
  if (datagram.size() > runner::datagram_limit) {
    return std::nullopt;
  }
  const nlohmann::json object = util::read_bounded_json(datagram, datagram_budget);
  // A missing or non-integer Version gives an empty optional, which compares unequal to the number
  // and so is rejected too.
  if (!object.is_object() || integer_member(object, "Version") != monitoring_version) {
    return std::nullopt;
  }
  // Compared in full rather than through text_member, which would cut a long ID to its first 256
  // bytes before the comparison.
  const auto id = object.find("ClientId");
  if (id == object.end() || !id->is_string() || id->get_ref<const std::string&>() != client_id) {
    return std::nullopt;
  }
  MonitoredCall call;
  const std::string type = text_member(object, "Type");
  if (type == "ApiCall") {
    call.kind = CallKind::call;
  } else if (type == "ApiCallAttempt") {
    call.kind = CallKind::attempt;
  } else {
    return std::nullopt;
  }
  call.service = text_member(object, "Service");
  call.api = text_member(object, "Api");
  call.region = text_member(object, "Region");
  call.http_status = integer_member(object, "FinalHttpStatusCode");
  if (!call.http_status) {
    call.http_status = integer_member(object, "HttpStatusCode");
  }
  call.aws_exception = either_text(object, "FinalAwsException", "AwsException");
  call.aws_exception_message = either_text(object, "FinalAwsExceptionMessage", "AwsExceptionMessage", message_limit);
  call.sdk_exception = either_text(object, "FinalSdkException", "SdkException");
  call.sdk_exception_message = either_text(object, "FinalSdkExceptionMessage", "SdkExceptionMessage", message_limit);
  call.attempt_count = integer_member(object, "AttemptCount").value_or(0);
  // Sent as a number: absent, zero or a JSON true all read as false here.
  call.max_retries_exceeded = integer_member(object, "MaxRetriesExceeded").value_or(0) != 0;
  call.user_agent = text_member(object, "UserAgent");
  call.access_key = text_member(object, "AccessKey");
  return call;
}

void CallRecord::receive(std::string_view datagram)
{
  std::optional<MonitoredCall> call = read_monitoring_datagram(datagram, m_client_id);
  if (!call) {
    return;
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  // A full record drops its oldest call, so the newest ones survive.
  if (m_calls.size() == capacity) {
    m_calls.pop_front();
  }
  m_calls.push_back(std::move(*call));
}

std::vector<MonitoredCall> CallRecord::take()
{
  std::vector<MonitoredCall> calls;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    calls.reserve(m_calls.size());
    while (!m_calls.empty()) {
      calls.push_back(std::move(m_calls.front()));
      m_calls.pop_front();
    }
  }
  // Masking works on the local copies, so receive is not kept waiting for the mutex meanwhile. A
  // text member added to MonitoredCall must join this list, or it leaves unmasked.
  for (MonitoredCall& call : calls) {
    for (std::string* text : {&call.service, &call.api, &call.region, &call.aws_exception, &call.aws_exception_message,
                              &call.sdk_exception, &call.sdk_exception_message, &call.user_agent, &call.access_key}) {
      model::mask_in_place(*text);
    }
  }
  return calls;
}

} // namespace aws
