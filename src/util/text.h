#pragma once

// UTF-8 and white-space helpers that know nothing of AWS.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace util {

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
// Reuses the text's storage when it is valid already.
std::string decode_utf8_lossy(std::string bytes);
bool is_valid_utf8(std::string_view bytes);
// How many bytes are NUL or belong to invalid UTF-8 sequences, counting no
// further than `enough` of them (a caller that only needs to know whether a
// share is passed stops there).
std::size_t count_non_text_bytes(std::string_view bytes, std::size_t enough);

// Text saved as UTF-16 (PowerShell's `>` and Out-File write it: a byte order
// mark, or ASCII with a NUL after every character) decoded to UTF-8, every
// unpaired surrogate replaced by U+FFFD; any other text is returned as it is.
// Without a mark, NULs at the odd bytes mean little-endian from the first
// byte; NULs at the even bytes mean little-endian cut one byte in (the tail
// of a longer capture). Valid UTF-8 never holds NUL bytes this way.
std::string decode_utf16_if_any(std::string bytes);

// Decodes one code point of valid UTF-8 at `pos`; returns it and advances `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// The code point that ends just before `pos` in valid UTF-8, or 0 at the start.
char32_t previous_code_point(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space.
bool is_unicode_space(char32_t cp);
// A Unicode letter or digit, or the underscore: what a Unicode-aware `\w`
// matches (the C library's Unicode tables decide letters and digits).
bool is_word_char(char32_t cp);

// Unicode white space trimmed from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);
// ASCII white space (space, tab, line feed, carriage return, vertical tab, form feed).
std::string_view trim_ascii(std::string_view text);

// The Unicode lower case of valid UTF-8, kept only as far as searching it for
// ASCII phrases needs: ASCII letters are lowered, a character whose lower case
// is ASCII (the Kelvin sign, for one) becomes that, and every other non-ASCII
// character becomes one 0xFF byte, which no phrase contains. Never longer
// than the text.
std::string lower_for_phrase_search(std::string_view text);
std::string to_lower_ascii(std::string_view text);

bool contains(std::string_view text, std::string_view part);
bool starts_with(std::string_view text, std::string_view prefix);

// The length in bytes of the control character that starts at `pos` (a C0
// control, DEL, or U+0080 to U+009F in UTF-8), or 0 when none does.
std::size_t control_character_length(std::string_view text, std::size_t pos);

// A bidirectional formatting character (embeddings, overrides, isolates and
// the marks) or one that draws nothing (zero-width characters, the soft
// hyphen, the word joiner and invisible operators, line and paragraph
// separators, fillers, variation selectors, tags): either can make a text
// read differently from what it is.
bool is_bidi_or_invisible(char32_t cp);
// Whether the text holds a control character or one of those; bytes that
// are not UTF-8 count too.
bool has_hidden_characters(std::string_view text);

// How a report shows a text of several lines.
enum class LineBreaks
{
  // One line: line feeds and tabs are escaped too.
  escape,
  // Line feeds and tabs stay; each line still cannot be rewritten or
  // reordered by what it holds.
  keep,
};

// The text as a report shows it: every control character (line breaks
// included, unless kept), bidirectional or invisible character and byte that
// is not UTF-8 is written as an escape (\n, \r, \t, \u202E, \U000E0001,
// \xFF); everything else, backslashes included, stays as it is. The result
// goes to `piece` in pieces of at most 64 KiB, so a large text is never
// copied whole.
void escape_for_report(std::string_view text, LineBreaks breaks,
                       const std::function<void(std::string_view)>& piece);
// The same, as one string.
std::string single_line(std::string_view text);
std::string escape_hidden(std::string_view text);

} // namespace util
