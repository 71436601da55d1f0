#include "aws/frames.h"

#include "aws/frame_readers.h"
#include "util/text.h"

#include <algorithm>
#include <unordered_map>

namespace aws {

namespace {

using frames::Candidate;

bool is_blank_char(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t line_end(std::string_view text, std::size_t pos)
{
  const std::size_t end = text.find('\n', pos);
  return end == std::string_view::npos ? text.size() : end;
}

// Where the message that starts at a candidate's line ends: the line, and the
// lines after it that continue it. Each line is looked at once: a scan that
// starts inside the span of the previous one ends where that one ended.
class BlockEnds
{
public:
  explicit BlockEnds(std::string_view text) : m_text(text) {}

  std::size_t after(std::size_t pos)
  {
    // From the same line as the last scan, or from a line it continued over.
    if (m_valid && pos >= m_from && pos <= m_end) {
      return m_end;
    }
    const std::size_t first_end = line_end(m_text, pos);
    std::size_t end = first_end;
    while (end < m_text.size()) {
      const std::size_t next_begin = end + 1;
      const std::size_t next_end = line_end(m_text, next_begin);
      if (frames::ends_message(m_text.substr(next_begin, next_end - next_begin))) {
        break;
      }
      end = next_end;
    }
    m_valid = true;
    m_from = pos;
    m_end = end;
    return end;
  }

private:
  std::string_view m_text;
  bool m_valid = false;
  std::size_t m_from = 0;
  std::size_t m_end = 0;
};

// The start of the line that holds `pos`, looking back at most `limit` bytes;
// nothing when the line starts further back.
std::optional<std::size_t> line_start_near(std::string_view text, std::size_t pos, std::size_t limit)
{
  const std::size_t floor = pos > limit ? pos - limit : 0;
  for (std::size_t i = pos; i > floor; --i) {
    if (text[i - 1] == '\n') {
      return i;
    }
  }
  if (floor == 0) {
    return 0;
  }
  return std::nullopt;
}

bool ends_inside_arn(std::string_view line)
{
  std::size_t i = line.size();
  while (i > 0 && !is_blank_char(line[i - 1]) && line[i - 1] != '"' && line[i - 1] != '\'' && line[i - 1] != '`') {
    --i;
  }
  const std::string_view token = line.substr(i);
  return token.starts_with("arn:") && token.size() < 2048;
}

// Whether a line that ends inside an ARN goes on with the sentence rather
// than with the rest of the ARN: a program that wrapped at words put the line
// break where a space was ("…/session⏎is not authorized").
bool continues_sentence(std::string_view next)
{
  for (std::string_view word : {"is ", "with ", "because ", "on ", "and ", "in ", "for ", "to ", "from ", "via "}) {
    if (next.starts_with(word)) {
      return true;
    }
  }
  return false;
}

// Whether a line break cut an action in two ("cloudforma⏎tion:GetTemplate"):
// the line ends with a lower-case word and the next starts with the rest of
// the service prefix, a colon and the action's name.
bool cuts_action(std::string_view line, std::string_view next)
{
  const std::size_t space = line.find_last_of(" \t`'\"");
  const std::string_view head = line.substr(space == std::string_view::npos ? 0 : space + 1);
  auto prefix_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  if (head.empty() || !std::all_of(head.begin(), head.end(), prefix_char)) {
    return false;
  }
  std::size_t i = 0;
  while (i < next.size() && prefix_char(next[i])) {
    ++i;
  }
  return i + 1 < next.size() && next[i] == ':' &&
         ((next[i + 1] >= 'A' && next[i + 1] <= 'Z') || next[i + 1] == '*');
}

// The message from `begin` to `end`: its first line, then each line that
// continues it. A log or a terminal that cut lines at a fixed width (two or
// more lines of the same length) or in the middle of an ARN is undone by
// joining the pieces; other line breaks stay as printed.
std::string join_message(std::string_view text, std::size_t begin, std::size_t end)
{
  if (text.substr(begin, end - begin).find('\n') == std::string_view::npos) {
    return std::string(util::trim_ascii(text.substr(begin, end - begin)));
  }
  std::vector<std::string_view> lines;
  std::size_t pos = begin;
  while (pos <= end) {
    std::size_t stop = std::min(line_end(text, pos), end);
    std::string_view line = text.substr(pos, stop - pos);
    while (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (stop >= end) {
      break;
    }
    pos = stop + 1;
  }
  // Lengths count from the start of the line, where a terminal counts them.
  std::vector<std::size_t> widths(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    widths[i] = lines[i].size();
  }
  if (!lines.empty()) {
    if (auto start = line_start_near(text, begin, 4096)) {
      widths[0] += begin - *start;
    }
  }
  // A cut at a fixed width: the lines before the last that are the longest
  // share one width, and they are at least half of them. Two lines that a
  // program wrapped at words have the same length only by chance, and then
  // their line break stays.
  std::size_t wrap_width = 0;
  if (lines.size() >= 3) {
    const std::size_t widest = *std::max_element(widths.begin(), widths.end() - 1);
    const auto at_widest = std::count(widths.begin(), widths.end() - 1, widest);
    if (widest >= 40 && at_widest >= 2 && static_cast<std::size_t>(at_widest) * 2 >= lines.size() - 1 &&
        widths.back() <= widest) {
      wrap_width = widest;
    }
  }
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      const bool starts_word = !lines[i].empty() && !is_blank_char(lines[i].front());
      const bool cut = (wrap_width != 0 && widths[i - 1] == wrap_width) ||
                       (ends_inside_arn(lines[i - 1]) && starts_word && !continues_sentence(lines[i])) ||
                       (starts_word && cuts_action(lines[i - 1], lines[i]));
      if (!cut) {
        message += '\n';
      }
    }
    message.append(lines[i]);
  }
  const std::size_t first = message.find_first_not_of(" \t\n");
  const std::size_t last = message.find_last_not_of(" \t\n\r");
  return first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
}

// The message with runs of white space as one space, for telling repeats apart.
std::string normalised(std::string_view message)
{
  std::string out;
  bool space = false;
  for (char c : message) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      space = false;
    }
    out += c;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

bool on_debug_line(std::string_view text, std::size_t pos)
{
  const std::size_t floor = pos > 512 ? pos - 512 : 0;
  std::size_t start = floor;
  for (std::size_t i = pos; i > floor; --i) {
    if (text[i - 1] == '\n') {
      start = i;
      break;
    }
  }
  const std::string_view head = text.substr(start, pos - start);
  return head.find(" - DEBUG - ") != std::string_view::npos || head.find("[DEBUG]") != std::string_view::npos ||
         head.find("DEBUG: ") != std::string_view::npos;
}

void fill_missing(Frame& into, Frame& from)
{
  if (into.code.empty()) {
    into.code = std::move(from.code);
  }
  if (!into.operation) {
    into.operation = std::move(from.operation);
  }
  if (!into.service) {
    into.service = std::move(from.service);
  }
  if (!into.request_id) {
    into.request_id = std::move(from.request_id);
  }
}

} // namespace

std::string_view message_of(const Frame& frame, std::string_view text)
{
  if (frame.verbatim) {
    return text.substr(frame.verbatim->first, frame.verbatim->second - frame.verbatim->first);
  }
  return frame.message;
}

bool is_debug_log(std::string_view text)
{
  return text.find(" - DEBUG - ") != std::string_view::npos || text.find("[DEBUG]") != std::string_view::npos ||
         text.find("DEBUG: ") != std::string_view::npos;
}

std::optional<std::string> without_terraform_gutter(std::string_view text)
{
  // U+2502 (│), U+2577 (╷) and U+2575 (╵) in UTF-8.
  constexpr std::string_view kGutter = "\xE2\x94\x82";
  constexpr std::string_view kTop = "\xE2\x95\xB7";
  constexpr std::string_view kBottom = "\xE2\x95\xB5";
  // A diagnostic opens with a line of its own "╷", or shows "│ Error: ".
  bool drawn = text.find("\xE2\x94\x82 Error: ") != std::string_view::npos;
  for (std::size_t top = text.find(kTop); !drawn && top != std::string_view::npos; top = text.find(kTop, top + 1)) {
    const std::size_t after = top + kTop.size();
    drawn = after == text.size() || text[after] == '\n' || text[after] == '\r';
  }
  if (!drawn) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = line_end(text, pos);
    std::string_view line = text.substr(pos, end - pos);
    // The drawing stands near the start of the line, after at most a prefix.
    const std::string_view head = line.substr(0, std::min<std::size_t>(line.size(), 160));
    std::size_t mark = std::string_view::npos;
    for (std::string_view glyph : {kGutter, kTop, kBottom}) {
      mark = std::min(mark, head.find(glyph));
    }
    if (mark != std::string_view::npos) {
      line.remove_prefix(mark + 3);
      if (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
      }
    }
    out.append(line);
    if (end >= text.size()) {
      break;
    }
    out += '\n';
    pos = end + 1;
  }
  return out;
}

namespace {

// ---- stack events printed as a table ----

bool is_failed_status(std::string_view word)
{
  return word.size() > 7 && word.ends_with("_FAILED") &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

// A line of the table without the characters a paste put before its columns.
std::string_view table_line(std::string_view line)
{
  while (!line.empty() && (line.front() == ',' || line.front() == '|')) {
    line.remove_prefix(1);
  }
  while (!line.empty() && (line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

std::size_t leading_blanks(std::string_view line)
{
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) {
    ++n;
  }
  return n;
}

struct TableRow
{
  // The row's line and where its reason column starts.
  std::string_view line;
  std::size_t column = 0;
  std::vector<std::string_view> pieces;
};

std::string joined_reason(const TableRow& row)
{
  std::size_t width = 0;
  std::vector<std::string_view> trimmed;
  trimmed.push_back(util::trim_ascii(row.line.substr(row.column)));
  for (std::string_view piece : row.pieces) {
    trimmed.push_back(util::trim_ascii(piece));
  }
  for (std::string_view piece : trimmed) {
    width = std::max(width, piece.size());
  }
  std::string reason;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (i > 0 && trimmed[i - 1].size() < width) {
      reason += ' ';
    }
    reason.append(trimmed[i]);
  }
  return reason;
}

// ---- end of stack events printed as a table ----

// Readings of one place form a cluster; its most specific reading stays.
// Sets each candidate's end; `candidates` are in order of their start.
std::vector<std::size_t> most_specific_readings(std::vector<Candidate>& candidates, std::string_view text)
{
  BlockEnds blocks(text);
  std::vector<std::size_t> winners;
  std::size_t cluster_end = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    c.end = c.message_end != std::string_view::npos ? std::max(c.message_end, c.end) : blocks.after(c.message_begin);
    c.end = std::max(c.end, c.begin + 1);
    if (winners.empty() || c.begin >= cluster_end) {
      winners.push_back(i);
      cluster_end = c.end;
      continue;
    }
    if (c.rank < candidates[winners.back()].rank) {
      winners.back() = i;
    }
    cluster_end = std::max(cluster_end, c.end);
  }
  return winners;
}

Frame frame_of(Candidate& c, std::string_view text)
{
  Frame frame;
  frame.begin = c.begin;
  frame.end = c.end;
  frame.code = std::move(c.code);
  frame.operation = std::move(c.operation);
  frame.service = std::move(c.service);
  frame.request_id = std::move(c.request_id);
  if (c.message) {
    frame.message = std::move(*c.message);
    return frame;
  }
  const std::size_t end = c.message_end != std::string_view::npos ? c.message_end : c.end;
  const std::string_view slice =
    c.message_begin < end ? text.substr(c.message_begin, end - c.message_begin) : std::string_view();
  // A long one-line message is kept as a place in the text, not copied.
  constexpr std::size_t kLongMessage = 64u << 10;
  if (slice.size() > kLongMessage && slice.find('\n') == std::string_view::npos) {
    const std::string_view trimmed = util::trim_ascii(slice);
    const std::size_t from = static_cast<std::size_t>(trimmed.data() - text.data());
    frame.verbatim = std::make_pair(from, from + trimmed.size());
  } else if (!slice.empty()) {
    frame.message = join_message(text, c.message_begin, end);
  }
  return frame;
}

// In a debug log, the frames on its DEBUG lines echo the error, unless
// there is no other.
void drop_debug_echoes(std::vector<Frame>& found, const std::vector<bool>& on_debug)
{
  if (std::find(on_debug.begin(), on_debug.end(), false) == on_debug.end()) {
    return;
  }
  std::vector<Frame> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!on_debug[i]) {
      kept.push_back(std::move(found[i]));
    }
  }
  found = std::move(kept);
}

// The same error printed again completes its first printing.
std::vector<Frame> without_repeats(std::vector<Frame> found)
{
  if (found.size() < 2) {
    return found;
  }
  std::vector<Frame> frames;
  std::unordered_map<std::string, std::size_t> seen;
  for (Frame& frame : found) {
    std::string key = frame.verbatim ? std::string() : normalised(frame.message);
    if (!key.empty()) {
      if (auto first = seen.find(key); first != seen.end()) {
        Frame& earlier = frames[first->second];
        if (earlier.code.empty() || frame.code.empty() || earlier.code == frame.code) {
          fill_missing(earlier, frame);
          continue;
        }
      } else {
        seen.emplace(std::move(key), frames.size());
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

} // namespace

std::optional<std::string> without_event_table_columns(std::string_view text)
{
  if (text.find("_FAILED ") == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t end = line_end(text, pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view row = table_line(lines[i]);
    const std::string_view status = row.substr(0, row.find(' '));
    const std::size_t column = i + 1 < lines.size() ? leading_blanks(table_line(lines[i + 1])) : 0;
    // The reason column starts where the next line's text does, after a gap of columns.
    if (!is_failed_status(status) || column < 20 || column >= row.size() || row[column - 1] != ' ' ||
        row[column] == ' ' || row.substr(column - 2, 2) != "  ") {
      out.append(lines[i]);
      out += '\n';
      continue;
    }
    TableRow table_row{row, column, {}};
    std::size_t next = i + 1;
    while (next < lines.size()) {
      const std::string_view piece = table_line(lines[next]);
      if (leading_blanks(piece) != column || piece.size() <= column) {
        break;
      }
      table_row.pieces.push_back(piece.substr(column));
      ++next;
    }
    out.append(row.substr(0, column));
    out.append(joined_reason(table_row));
    out += '\n';
    changed = true;
    i = next - 1;
  }
  if (!changed) {
    return std::nullopt;
  }
  return out;
}

std::vector<Frame> find_frames(std::string_view text)
{
  std::vector<Candidate> candidates = frames::read_candidates(text);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.begin < b.begin; });
  const std::vector<std::size_t> winners = most_specific_readings(candidates, text);

  const bool debug_log = is_debug_log(text);
  std::vector<Frame> found;
  std::vector<bool> on_debug;
  for (std::size_t index : winners) {
    Candidate& c = candidates[index];
    // A reading that only adds the code of the frame before it.
    if (c.completes_previous && !found.empty()) {
      if (found.back().code.empty()) {
        found.back().code = std::move(c.code);
      }
      continue;
    }
    on_debug.push_back(debug_log && on_debug_line(text, c.begin));
    found.push_back(frame_of(c, text));
  }
  if (debug_log) {
    drop_debug_echoes(found, on_debug);
  }
  return without_repeats(std::move(found));
}

} // namespace aws
