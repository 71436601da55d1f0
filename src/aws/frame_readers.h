#pragma once

// The readers of aws/frames.h, one per way an error is printed. Each finds its
// anchor ("An error occurred (", "operation error ", "(Service: ", ...) and
// reads the fields around it; the message of most frames runs to the end of
// its line and the lines that continue it, which aws/frames.cc decides.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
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

// Where a reader's candidates go: each gets the reader's rank, and a reader
// stops once it has given its budget (a text with more errors than that is
// not one failure's output). Each reader has a budget of its own, so that
// thousands of one frame do not hide another frame's error.
class Sink
{
public:
  Sink(std::vector<Candidate>& out, int rank, std::size_t budget) : m_out(out), m_rank(rank), m_left(budget) {}

  bool full() const { return m_left == 0; }

  void add(Candidate candidate)
  {
    if (m_left == 0) {
      return;
    }
    candidate.rank = m_rank;
    m_out.push_back(std::move(candidate));
    --m_left;
  }

private:
  std::vector<Candidate>& m_out;
  int m_rank;
  std::size_t m_left;
};

// One way an error is printed. Its anchors are what the reader looks for;
// a line that holds one (or, for `at_line_start`, starts with one, after
// indentation and "{" or ",") starts a frame of its own and so ends the
// message before it. A reader whose frame has no fixed anchor (an error code
// or exception class before a colon) says through `opens_line` which lines
// start one.
struct FrameReader
{
  std::string_view name;
  std::array<std::string_view, 3> anchors;
  bool at_line_start = false;
  bool (*opens_line)(std::string_view line) = nullptr;
  int rank = 0;
  void (*read)(std::string_view text, Sink& out) = nullptr;
  std::size_t budget = 0;
};

// Every frame reader, one row each.
std::span<const FrameReader> frame_readers();

// Every reader's candidates, unordered.
std::vector<Candidate> read_candidates(std::string_view text);

// Whether this line starts something other than the continuation of a
// message: a blank line, a stack frame, a traceback, an object dump, a log
// record of its own, another frame.
bool ends_message(std::string_view line);

} // namespace aws::frames
