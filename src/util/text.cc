#include "util/text.h"

#include <cstring>
#include <cwctype>
#include <locale.h>

namespace util {

namespace {

// Length of the valid UTF-8 sequence starting at `pos`, or 0 when invalid.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos)
{
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return 0;
  }
  if (pos + len > s.size()) {
    // A truncated sequence: the valid prefix is replaced as one unit.
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      return 0;
    }
  }
  return len;
}

// Bytes of a maximal invalid prefix to replace by one U+FFFD (the WHATWG rule:
// a lead byte followed by its valid continuation bytes counts as one error).
std::size_t invalid_prefix_length(std::string_view s, std::size_t pos)
{
  const unsigned char b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    lo = b0 == 0xE0 ? 0xA0 : 0x80;
    hi = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    lo = b0 == 0xF0 ? 0x90 : 0x80;
    hi = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < len && pos + i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      break;
    }
  }
  return i;
}

locale_t utf8_locale()
{
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}


// Walks the bytes once, handing each valid run and each replacement to `emit`.
template<typename Emit> void decode_runs(std::string_view bytes, Emit&& emit)
{
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t run_end = pos;
    while (run_end < bytes.size()) {
      if (static_cast<unsigned char>(bytes[run_end]) < 0x80) {
        ++run_end;
        continue;
      }
      const std::size_t len = valid_sequence_length(bytes, run_end);
      if (len == 0) {
        break;
      }
      run_end += len;
    }
    if (run_end > pos) {
      emit(bytes.substr(pos, run_end - pos));
      pos = run_end;
    }
    if (pos < bytes.size()) {
      emit(replacement);
      pos += invalid_prefix_length(bytes, pos);
    }
  }
}

} // namespace

std::string decode_utf8_lossy(std::string input)
{
  if (is_valid_utf8(input)) {
    return input;
  }
  // Two passes: the size first, so that a large text is written once into
  // storage of the right size.
  std::size_t size = 0;
  decode_runs(input, [&](std::string_view piece) { size += piece.size(); });
  std::string out(size, '\0');
  char* cursor = out.data();
  decode_runs(input, [&](std::string_view piece) {
    std::memcpy(cursor, piece.data(), piece.size());
    cursor += piece.size();
  });
  return out;
}

bool is_valid_utf8(std::string_view bytes)
{
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t len = valid_sequence_length(bytes, pos);
    if (len == 0) {
      return false;
    }
    pos += len;
  }
  return true;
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
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++pos;
      continue;
    }
    // Only two characters outside ASCII have an ASCII lower case.
    const char32_t cp = next_code_point(text, pos);
    out.push_back(cp == 0x212A ? 'k' : cp == 0x130 ? 'i' : '\xFF');
  }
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
  return text.find(part) != std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace util
