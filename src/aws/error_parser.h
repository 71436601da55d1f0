#pragma once

// Reads the error output of a failed command (the AWS CLI, a program using an
// AWS SDK, Terraform, a stack event, a raw service answer) into the fields the
// diagnosis needs. Where the error stands in the text is the frame readers'
// business (aws/frames.h); what its words mean is model/classify.h's.

#include "model/parsed_error.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace aws {

using model::ParsedError;

// What is known of the bytes handed to the parser.
enum class Encoding {
  unchecked,
  // Valid UTF-8 already (model::mask_credential_values gives it): not
  // checked again, which is a pass over the whole text.
  valid_utf8,
};

// Nothing only when the text, decoded and trimmed, is empty.
// Takes the bytes by value: a large text moved in is not copied.
std::optional<ParsedError> parse_error_text(std::string bytes, Encoding encoding = Encoding::unchecked);

// The first string stored under one of `names`: an object's own members (in
// the order of `names`) win over nested values, which are searched depth
// first in member-name order.
std::optional<std::string> find_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> names);

// Reads one JSON document that nothing but white space follows; a discarded
// value when the text is not one.
nlohmann::json read_json_document(std::string_view text);

} // namespace aws
