#include "util/text.h"

#include "util/memory.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace util {

namespace {

// What a byte may start: the sequence length and the range allowed for the
// byte after it (the later ones are always 80 to BF). Length 0: not a lead byte.
struct Lead
{
  unsigned char length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead lead_of(unsigned char b)
{
  if (b < 0x80) {
    return {1, 0, 0};
  }
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  // E0 and F0 exclude overlong forms, ED the surrogates, F4 what lies past U+10FFFF.
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

constexpr auto kLeads = [] {
  std::array<Lead, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = lead_of(static_cast<unsigned char>(b));
  }
  return table;
}();

// The sequence at `pos` of non-ASCII lead: `valid` and its length, or the
// bytes of its maximal invalid prefix, replaced by one U+FFFD (the WHATWG
// rule: a lead byte followed by its valid continuation bytes counts as one
// error, and so does a truncated sequence).
struct Sequence
{
  bool valid;
  std::size_t length;
};

inline Sequence sequence_at(std::string_view s, std::size_t pos)
{
  const Lead lead = kLeads[static_cast<unsigned char>(s[pos])];
  if (lead.length == 0) {
    return {false, 1};
  }
  // The common case first: a complete two- or three-byte sequence.
  if (lead.length <= 3 && pos + lead.length <= s.size()) {
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    const bool second = b1 >= lead.low && b1 <= lead.high;
    if (second && (lead.length == 2 || (static_cast<unsigned char>(s[pos + 2]) & 0xC0) == 0x80)) {
      return {true, lead.length};
    }
  }
  std::size_t i = 1;
  for (; i < lead.length && pos + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char low = i == 1 ? lead.low : 0x80;
    const unsigned char high = i == 1 ? lead.high : 0xBF;
    if (b < low || b > high) {
      break;
    }
  }
  return {i == lead.length, i};
}

// Bytes from `pos` up to the first non-ASCII byte, eight at a time.
inline std::size_t skip_ascii(std::string_view s, std::size_t pos)
{
  while (pos + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + pos, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) {
      break;
    }
    pos += 8;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) {
    ++pos;
  }
  return pos;
}

// Where the first invalid sequence starts, or the size when there is none.
std::size_t first_invalid(std::string_view s)
{
  std::size_t pos = 0;
  while (true) {
    pos = skip_ascii(s, pos);
    // A run of non-ASCII characters, one sequence after the other.
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) >= 0x80) {
      const Sequence sequence = sequence_at(s, pos);
      if (!sequence.valid) {
        return pos;
      }
      pos += sequence.length;
    }
    if (pos == s.size()) {
      return pos;
    }
  }
}

locale_t utf8_locale()
{
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}


} // namespace

std::string decode_utf8_lossy(std::string input)
{
  const std::size_t valid_prefix = first_invalid(input);
  if (valid_prefix == input.size()) {
    return input;
  }
  // Two passes: the size first, so that a large text is written once into
  // storage of the right size.
  std::size_t size = valid_prefix;
  for (std::size_t pos = valid_prefix; pos < input.size();) {
    if (static_cast<unsigned char>(input[pos]) < 0x80) {
      ++size;
      ++pos;
      continue;
    }
    const Sequence sequence = sequence_at(input, pos);
    size += sequence.valid ? sequence.length : 3;
    pos += sequence.length;
  }
  std::string out = string_of_size(size);
  std::memcpy(out.data(), input.data(), valid_prefix);
  char* cursor = out.data() + valid_prefix;
  for (std::size_t pos = valid_prefix; pos < input.size();) {
    if (static_cast<unsigned char>(input[pos]) < 0x80) {
      *cursor++ = input[pos++];
      continue;
    }
    const Sequence sequence = sequence_at(input, pos);
    if (sequence.valid) {
      for (std::size_t i = 0; i < sequence.length; ++i) {
        *cursor++ = input[pos + i];
      }
    } else {
      *cursor++ = '\xEF';
      *cursor++ = '\xBF';
      *cursor++ = '\xBD';
    }
    pos += sequence.length;
  }
  return out;
}

namespace {

// Which byte order the text is in, and where its code units begin.
struct Utf16Layout
{
  bool found = false;
  bool big_endian = false;
  std::size_t begin = 0;
};

Utf16Layout utf16_layout(std::string_view bytes)
{
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
      return {true, false, 2};
    }
    if (b0 == 0xFE && b1 == 0xFF) {
      return {true, true, 2};
    }
  }
  // A sample of the start decides: ASCII text in UTF-16 has a NUL in every
  // other byte, and one parity only.
  const std::size_t sample = bytes.size() < 4096 ? bytes.size() : 4096;
  std::size_t nul_even = 0;
  std::size_t nul_odd = 0;
  for (std::size_t i = 0; i < sample; ++i) {
    if (bytes[i] == '\0') {
      ++((i % 2 == 0) ? nul_even : nul_odd);
    }
  }
  const std::size_t pairs = sample / 2;
  if (pairs < 2) {
    return {};
  }
  if (nul_odd * 2 >= pairs && nul_even * 16 <= nul_odd) {
    return {true, false, 0};
  }
  if (nul_even * 2 >= pairs && nul_odd * 16 <= nul_even) {
    return {true, false, 1};
  }
  return {};
}

} // namespace

std::string decode_utf16_if_any(std::string bytes)
{
  const Utf16Layout layout = utf16_layout(bytes);
  if (!layout.found) {
    return bytes;
  }
  std::string out;
  // ASCII halves, other characters take at most three bytes for two.
  out.reserve((bytes.size() - layout.begin) / 2 * 3 / 2 + 4);
  const auto unit_at = [&](std::size_t pos) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[pos]);
    const auto b = static_cast<unsigned char>(bytes[pos + 1]);
    return layout.big_endian ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
  };
  std::size_t pos = layout.begin;
  while (pos + 1 < bytes.size()) {
    const char32_t unit = unit_at(pos);
    pos += 2;
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
      const char32_t low = unit_at(pos);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos += 2;
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  if (pos < bytes.size()) {
    append_utf8(out, 0xFFFD); // half a code unit at the end
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes)
{
  return first_invalid(bytes) == bytes.size();
}

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
  const unsigned char b0 = static_cast<unsigned char>(text[pos]);
  std::size_t len = 1;
  char32_t cp = b0;
  if (b0 >= 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  }
  for (std::size_t i = 1; i < len && pos + i < text.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  pos += len;
  return cp;
}

char32_t previous_code_point(std::string_view text, std::size_t pos)
{
  if (pos == 0) {
    return 0;
  }
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return next_code_point(text, start);
}

void append_utf8(std::string& out, char32_t cp)
{
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(char32_t cp)
{
  switch (cp) {
  case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
  case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
  case 0x202F: case 0x205F: case 0x3000:
    return true;
  default:
    return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_word_char(char32_t cp)
{
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(nullptr)) {
    return false;
  }
  const auto wc = static_cast<wint_t>(cp);
  return iswalnum_l(wc, locale) != 0;
}

std::string_view trim_unicode(std::string_view text)
{
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(next_code_point(text, next))) {
      break;
    }
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t probe = start;
    if (!is_unicode_space(next_code_point(text, probe))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_ascii(std::string_view text)
{
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

std::string lower_for_phrase_search(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  // Built in a small buffer and appended in blocks: a byte at a time costs
  // more than the lowering itself on a large text.
  char block[4096];
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (used == sizeof block) {
      out.append(block, used);
      used = 0;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      block[used++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++pos;
      continue;
    }
    // Only two characters outside ASCII have an ASCII lower case: U+212A
    // KELVIN SIGN (E2 84 AA) and U+0130 (C4 B0); any other is one 0xFF.
    char lowered = '\xFF';
    if (b == 0xE2 && text.substr(pos, 3) == "\xE2\x84\xAA") {
      lowered = 'k';
    } else if (b == 0xC4 && text.substr(pos, 2) == "\xC4\xB0") {
      lowered = 'i';
    }
    block[used++] = lowered;
    pos += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  }
  out.append(block, used);
  return out;
}

std::string to_lower_ascii(std::string_view text)
{
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view part)
{
  // memmem skips ahead on a mismatch; string_view::find stops at every byte
  // equal to the first of `part`, which in an 8 MiB text can be most of them.
  if (part.empty()) {
    return true;
  }
  return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

std::size_t control_character_length(std::string_view text, std::size_t pos)
{
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x20 || byte == 0x7F) {
    return 1;
  }
  // U+0080 to U+009F are encoded as C2 80 to C2 9F.
  if (byte == 0xC2 && pos + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[pos + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      return 2;
    }
  }
  return 0;
}

bool is_bidi_or_invisible(char32_t cp)
{
  struct Range
  {
    char32_t first;
    char32_t last;
  };
  // Bidirectional formatting: the Arabic letter mark, the left-to-right and
  // right-to-left marks, the embeddings and overrides, the isolates. Drawing
  // nothing: the soft hyphen, the combining grapheme joiner, the Hangul and
  // Khmer fillers, the Mongolian selectors, the zero-width space and joiners,
  // the line and paragraph separators, the word joiner and invisible
  // operators, the deprecated format characters, the variation selectors,
  // the byte order mark, the interlinear annotation marks, the shorthand and
  // musical format controls, the tags.
  static constexpr std::array<Range, 17> kRanges = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  }};
  for (const Range& range : kRanges) {
    if (cp >= range.first && cp <= range.last) {
      return true;
    }
  }
  return false;
}

namespace {

// What stands at `pos`: whether it is shown as it is, its length in bytes
// and, for UTF-8, its code point.
struct Character
{
  bool plain;
  bool utf8;
  std::size_t length;
  char32_t cp;
};

Character character_at(std::string_view text, std::size_t pos)
{
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    return {byte >= 0x20 && byte != 0x7F, true, 1, byte};
  }
  const Sequence sequence = sequence_at(text, pos);
  if (!sequence.valid) {
    return {false, false, 1, 0};
  }
  std::size_t at = pos;
  const char32_t cp = next_code_point(text, at);
  return {!(cp >= 0x80 && cp <= 0x9F) && !is_bidi_or_invisible(cp), true, sequence.length, cp};
}

void append_escape(std::string& out, std::string_view text, std::size_t pos, const Character& c)
{
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!c.utf8) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
    return;
  }
  switch (c.cp) {
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    break;
  }
  out += c.cp > 0xFFFF ? "\\U" : "\\u";
  const int digits = c.cp > 0xFFFF ? 8 : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(c.cp >> shift) & 0xF]);
  }
}

bool shown_as_is(const Character& c, LineBreaks breaks)
{
  return c.plain || (breaks == LineBreaks::keep && c.length == 1 && (c.cp == '\n' || c.cp == '\t'));
}

} // namespace

bool has_hidden_characters(std::string_view text)
{
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = character_at(text, pos);
    if (!c.plain) {
      return true;
    }
    pos += c.length;
  }
  return false;
}

void escape_for_report(std::string_view text, LineBreaks breaks,
                       const std::function<void(std::string_view)>& piece)
{
  constexpr std::size_t piece_size = 64 * 1024;
  std::size_t pos = 0;
  // Most texts need nothing: they go as they are, in one piece.
  while (pos < text.size()) {
    const Character c = character_at(text, pos);
    if (!shown_as_is(c, breaks)) {
      break;
    }
    pos += c.length;
  }
  if (pos > 0) {
    piece(text.substr(0, pos));
  }
  std::string out;
  while (pos < text.size()) {
    // A run of printable ASCII at once.
    std::size_t end = pos;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
           static_cast<unsigned char>(text[end]) < 0x7F) {
      ++end;
    }
    if (end > pos) {
      out.append(text.substr(pos, end - pos));
      pos = end;
      if (out.size() >= piece_size) {
        piece(out);
        out.clear();
      }
      continue;
    }
    const Character c = character_at(text, pos);
    if (shown_as_is(c, breaks)) {
      out.append(text.substr(pos, c.length));
    } else {
      append_escape(out, text, pos, c);
    }
    pos += c.length;
    if (out.size() >= piece_size) {
      piece(out);
      out.clear();
    }
  }
  if (!out.empty()) {
    piece(out);
  }
}

std::string single_line(std::string_view text)
{
  std::string out;
  escape_for_report(text, LineBreaks::escape, [&](std::string_view part) { out.append(part); });
  return out;
}

std::string escape_hidden(std::string_view text)
{
  std::string out;
  escape_for_report(text, LineBreaks::keep, [&](std::string_view part) { out.append(part); });
  return out;
}

} // namespace util
