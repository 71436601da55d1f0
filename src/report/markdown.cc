#include "report/markdown.h"

#include "util/text.h"

#include <algorithm>

namespace report {

namespace {

std::size_t longest_backtick_run(std::string_view text)
{
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

} // namespace

std::string code_span(std::string_view text)
{
  // Line breaks, controls and bidirectional or invisible characters are
  // written escaped, as in the text report.
  std::string body;
  body.reserve(text.size());
  for (char c : util::single_line(text)) {
    if (c == '|') {
      body += "\\|";
    } else {
      body += c;
    }
  }
  const std::string ticks(longest_backtick_run(body) + 1, '`');
  // A span that starts or ends with a backtick needs a space inside.
  const bool pad = !body.empty() && (body.front() == '`' || body.back() == '`');
  return ticks + (pad ? " " : "") + body + (pad ? " " : "") + ticks;
}

void code_block(util::OutputSink& sink, std::string_view language, std::string_view raw)
{
  const std::string escaped = util::escape_hidden(raw);
  const std::string_view text = escaped;
  const std::string fence(std::max<std::size_t>(3, longest_backtick_run(text) + 1), '`');
  sink.write(fence);
  sink.write(language);
  sink.write("\n");
  sink.write(text);
  if (!text.empty() && text.back() != '\n') {
    sink.write("\n");
  }
  sink.write(fence);
  sink.write("\n");
}

} // namespace report
