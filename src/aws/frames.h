#pragma once

// Finds the AWS errors inside whatever printed them: the AWS CLI and
// botocore, the SDKs for JavaScript, Java, Go, .NET, PHP and Ruby, Terraform,
// CloudFormation stack events, raw XML and JSON service answers. Each frame
// has one small reader that knows where its code, message, operation and
// request ID stand; what the message means is decided elsewhere
// (model/classify.h). Every reader scans the text forward with bounded work
// per position, so an 8 MiB text costs a few linear passes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aws {

struct Frame
{
  // Where the frame starts and what it covers in the text it was read from.
  std::size_t begin = 0;
  std::size_t end = 0;
  // The AWS error code the frame shows; empty when it shows none.
  std::string code;
  // The message; empty for a long message that is one line of the text as it
  // stands, which `verbatim` then gives instead of a copy.
  std::string message;
  std::optional<std::pair<std::size_t, std::size_t>> verbatim;
  std::optional<std::string> operation;
  // The SDK's name for the service ("S3", "AWSKMS"), not an IAM prefix.
  std::optional<std::string> service;
  std::optional<std::string> request_id;
};

// The errors the text holds, in text order. Two readings of the same place
// (an SDK frame around the AWS CLI's, an XML body inside a PHP message) give
// the most specific one; the same error printed again (a message, then the
// exception dumped) is kept once, its first printing completed with what the
// repeat adds. In a debug log, frames on the log's own DEBUG lines count only
// when nothing else was found.
std::vector<Frame> find_frames(std::string_view text);

// A frame's message, as a view of the frame or of the text it was read from.
std::string_view message_of(const Frame& frame, std::string_view text);

// Whether the text is a debug log: botocore's " - DEBUG - " records, "[DEBUG]"
// and "DEBUG:" lines.
bool is_debug_log(std::string_view text);

// The text with the drawing Terraform puts around a diagnostic (a "│ " gutter,
// "╷" and "╵" lines) and anything before it on the line (such as a
// "[terraform]: " prefix) removed; nothing when the text has none.
std::optional<std::string> without_terraform_gutter(std::string_view text);

// The status reasons of a table of stack events that the AWS CLI or SAM
// printed in columns ("CREATE_FAILED  AWS::IAM::Role  MyRole  API:
// iam:CreateRole ..."), where each reason is wrapped inside its column over
// the lines below: each failed row becomes one line, its reason's pieces
// joined (a piece that fills the column was cut inside a word). Nothing when
// the text has no such table.
std::optional<std::string> without_event_table_columns(std::string_view text);

} // namespace aws
