#pragma once

// Judges the outcome of one follow-up AWS CLI call that should answer with a
// JSON document, always in the same order: the invoker's own error, the
// output limit, the exit status, then the readability of the answer. Members
// of an answer that are missing or of another type count as absent.

#include "runner/invoker.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace aws {

// The sentence each way of failing leaves.
struct CliAnswerTexts
{
  // Followed by the invoker's error text.
  std::string call_failed_prefix;
  std::string truncated;
  std::string exit_failed;
  std::string unreadable;
};

// A member of an answer object, absent when missing or not a string.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name);

util::Result<nlohmann::json> json_answer(const util::Result<runner::AwsCliOutput>& call, const CliAnswerTexts& texts);

} // namespace aws
