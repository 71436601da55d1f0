/*
 * Turns CloudTrail JSON in its several layouts into a flat list of events. events_in recognizes
 * the layout and add_events goes through its lists; single records, records held as text and query
 * rows all end in event_of, which copies the fields it finds. Fields that are missing, empty or of
 * another type stay absent, so malformed input yields fewer facts rather than an exception.
 * action_of later derives the IAM action from an event's source and name.
 */
#include "aws/cloudtrail.h"

#include "aws/inferred_request.h"
#include "util/json.h"

#include <string_view>

namespace aws::cloudtrail {

namespace {

constexpr std::size_t kMaxEvents = 5000;

// An empty string counts as absent, so callers need not tell "" from a missing member.
std::optional<std::string> string_at(const nlohmann::json& object, std::string_view key)
{
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto member = object.find(std::string(key));
  if (member == object.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return member->get<std::string>();
}

// The pointer leads into `object` itself and is valid only as long as that document is neither
// changed nor destroyed.
const nlohmann::json* object_at(const nlohmann::json& object, std::string_view key)
{
  if (!object.is_object()) {
    return nullptr;
  }
  const auto member = object.find(std::string(key));
  return member != object.end() && member->is_object() ? &*member : nullptr;
}

bool is_event(const nlohmann::json& value)
{
  return value.is_object() && string_at(value, "eventSource") && string_at(value, "eventName");
}

Event event_of(const nlohmann::json& record)
{
  Event event;
  event.error_code = string_at(record, "errorCode");
  event.error_message = string_at(record, "errorMessage");
  event.event_source = string_at(record, "eventSource");
  event.event_name = string_at(record, "eventName");
  event.region = string_at(record, "awsRegion");
  event.request_id = string_at(record, "requestID");
  event.vpc_endpoint_id = string_at(record, "vpcEndpointId");
  if (const nlohmann::json* identity = object_at(record, "userIdentity")) {
    event.principal_arn = string_at(*identity, "arn");
    if (const nlohmann::json* context = object_at(*identity, "sessionContext")) {
      if (const nlohmann::json* issuer = object_at(*context, "sessionIssuer")) {
        event.session_issuer_arn = string_at(*issuer, "arn");
      }
    }
  }
  // A CloudTrail Lake query names the columns it selected.
  if (!event.principal_arn) {
    // The dots are part of one literal key, the column's name, and not a path through nested
    // objects. The nested form read above takes precedence.
    event.principal_arn = string_at(record, "userIdentity.arn");
  }
  if (!event.session_issuer_arn) {
    event.session_issuer_arn = string_at(record, "userIdentity.sessionContext.sessionIssuer.arn");
  }
  const auto resources = record.find("resources");
  if (resources != record.end() && resources->is_array()) {
    for (const nlohmann::json& resource : *resources) {
      if (auto arn = string_at(resource, "ARN")) {
        event.resources.push_back(std::move(*arn));
      }
    }
  }
  return event;
}

// A Lake row: [{"eventSource": "..."}, {"errorCode": "..."}, ...] as one object.
nlohmann::json merged_row(const nlohmann::json& row)
{
  nlohmann::json merged = nlohmann::json::object();
  for (const nlohmann::json& column : row) {
    if (column.is_object()) {
      for (auto member = column.begin(); member != column.end(); ++member) {
        // When two columns share a name, the later one wins.
        merged[member.key()] = member.value();
      }
    }
  }
  return merged;
}

void add_events(const nlohmann::json& list, std::vector<Event>& events)
{
  for (const nlohmann::json& item : list) {
    // The limit applies to `events` as a whole, which the lists of one document share: after 4,990
    // events from "Records", at most 10 more are taken from "Events".
    if (events.size() >= kMaxEvents) {
      return;
    }
    if (is_event(item)) {
      events.push_back(event_of(item));
    } else if (auto text = string_at(item, "CloudTrailEvent")) {
      // The record is a JSON document held in a string and has to be parsed on its own. Text that
      // does not parse gives a discarded value, which is_event rejects, so the item is skipped.
      const nlohmann::json inner = util::read_bounded_json(*text);
      if (is_event(inner)) {
        events.push_back(event_of(inner));
      }
    } else if (item.is_array()) {
      // A query selects its columns: the event's name and its error are enough.
      const nlohmann::json row = merged_row(item);
      // Unlike is_event, this does not ask for eventSource. For a row without that column,
      // action_of returns nothing.
      if (string_at(row, "eventName") && (string_at(row, "errorCode") || string_at(row, "errorMessage"))) {
        events.push_back(event_of(row));
      }
    }
  }
}

} // namespace

std::vector<Event> events_in(const nlohmann::json& document)
{
  std::vector<Event> events;
  if (document.is_discarded()) {
    return events;
  }
  // A lone record is tested first, since it is an object like the wrappers below and would
  // otherwise be searched for their lists.
  if (is_event(document)) {
    events.push_back(event_of(document));
    return events;
  }
  if (document.is_array()) {
    add_events(document, events);
    return events;
  }
  for (std::string_view key : {"Records", "Events", "QueryResultRows"}) {
    if (document.is_object()) {
      const auto list = document.find(std::string(key));
      if (list != document.end() && list->is_array()) {
        add_events(*list, events);
      }
    }
  }
  return events;
}

std::optional<std::string> action_of(const Event& event)
{
  if (!event.event_source || !event.event_name) {
    return std::nullopt;
  }
  const std::string& source = *event.event_source;
  // The service is what stands before the first dot: "iam.amazonaws.com" gives "iam". Without a
  // dot, find returns npos and substr keeps the whole source.
  const std::string service = source.substr(0, source.find('.'));
  if (service == "s3") {
    return "s3:" + s3_action_for_operation(*event.event_name);
  }
  return infer_request({service}, runner::AwsCliContext{}, event.event_name).action;
}

} // namespace aws::cloudtrail
