#pragma once

// Pieces of the Markdown layouts: values in code spans and code blocks whose
// delimiters no text inside them can close, whatever it holds.

#include "util/sink.h"

#include <string>
#include <string_view>

namespace report {

// `text` as an inline code span, on one line (util::single_line); a `|` is
// escaped so that the span can sit in a table cell.
std::string code_span(std::string_view text);

// A fenced code block of `language` holding `text`, its lines kept and what
// could rewrite or reorder one escaped (util::escape_hidden); the fence is
// longer than any run of backticks in the text.
void code_block(util::OutputSink& sink, std::string_view language, std::string_view text);

} // namespace report
