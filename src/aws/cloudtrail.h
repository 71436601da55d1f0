#pragma once

// CloudTrail events, which record a denied request where no terminal showed
// it: one record, the "Records" array of a log file, the
// "Events[].CloudTrailEvent" strings of `aws cloudtrail lookup-events`, or the
// rows of a CloudTrail Lake query ("QueryResultRows", each a list of
// one-member objects).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace aws::cloudtrail {

struct Event
{
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  // "s3.amazonaws.com" and "GetObject".
  std::optional<std::string> event_source;
  std::optional<std::string> event_name;
  std::optional<std::string> principal_arn;
  // For an assumed role: the role that issued the session.
  std::optional<std::string> session_issuer_arn;
  std::vector<std::string> resources;
  std::optional<std::string> region;
  std::optional<std::string> request_id;
  std::optional<std::string> vpc_endpoint_id;
};

// The events the document holds when it is CloudTrail's; none for any other
// document. At most a few thousand events are read.
std::vector<Event> events_in(const nlohmann::json& document);

// The IAM action of an event: its service's prefix and its operation, through
// the operation names that differ from their action's ("s3.amazonaws.com" and
// "HeadObject" give "s3:GetObject").
std::optional<std::string> action_of(const Event& event);

} // namespace aws::cloudtrail
