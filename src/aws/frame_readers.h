#pragma once

// The readers of aws/frames.h, one per way an error is printed. Each finds its
// anchor ("An error occurred (", "operation error ", "(Service: ", ...) and
// reads the fields around it; the message of most frames runs to the end of
// its line and the lines that continue it, which aws/frames.cc decides.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aws::frames {

// One reading of one place in the text.
struct Candidate
{
  std::size_t begin = 0;
  // Where the message starts; it ends at `message_end` when the frame closes
  // it, else with its block of lines.
  std::size_t message_begin = 0;
  std::size_t message_end = std::string_view::npos;
  // The end of what the frame covers, when it knows it.
  std::size_t end = 0;
  // Lower is more specific: it wins over a reading of the same place.
  int rank = 0;
  // An object dump that only completes the frame printed before it (its
  // code, when that frame showed none).
  bool completes_previous = false;
  std::string code;
  // A message the reader decoded itself (XML, JSON).
  std::optional<std::string> message;
  std::optional<std::string> operation;
  std::optional<std::string> service;
  std::optional<std::string> request_id;
};

// Every reader's candidates, unordered. At most a fixed number per reader: a
// text with more errors than that is not one failure's output.
std::vector<Candidate> read_candidates(std::string_view text);

// Whether this line starts something other than the continuation of a
// message: a blank line, a stack frame, a traceback, an object dump, a log
// record of its own, another frame.
bool ends_message(std::string_view line);

} // namespace aws::frames
