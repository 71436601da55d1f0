#pragma once

// Reads the error output of a failed AWS CLI command, in its usual text form
// or as a JSON error document, into the fields the diagnosis needs.

#include "model/diagnosis.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace aws {

struct ParsedError
{
  std::string code;
  std::string message;
  std::optional<std::string> service;
  std::optional<std::string> operation;
  std::optional<std::string> action;
  std::optional<std::string> request_id;
  std::optional<std::string> authorization_id;
  std::optional<std::string> encoded_message;
  std::optional<std::string> resource;
  std::optional<std::string> principal_arn;
  std::optional<std::string> policy_arn;
  model::FailureKind failure_kind = model::FailureKind::other;
  std::optional<model::DenialCause> reported_cause;
};

// Nothing only when the text, decoded and trimmed, is empty.
// Takes the bytes by value: a large text moved in is not copied.
std::optional<ParsedError> parse_error_text(std::string bytes);

// The first string stored under one of `names`: an object's own members (in
// the order of `names`) win over nested values, which are searched depth
// first in member-name order.
std::optional<std::string> find_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> names);

// Reads one JSON document that nothing but white space follows; a discarded
// value when the text is not one.
nlohmann::json read_json_document(std::string_view text);

} // namespace aws
