#include "util/text.h"

#include "util/memory.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace util {

namespace {

// UTF-8 read one byte at a time by a small automaton, so that no branch
// depends on the bytes (on random bytes nearly every such branch would be
// guessed wrong) and each byte costs one table lookup. An invalid sequence
// is its maximal invalid prefix, replaced by one U+FFFD (the WHATWG rule: a
// lead byte followed by its valid continuation bytes counts as one error,
// and so does a truncated sequence); the byte that broke it starts anew.

// What a byte is to the automaton.
enum ByteClass : unsigned char {
  ascii,
  cont_80_8f,
  cont_90_9f,
  cont_a0_bf,
  never, // C0, C1, F5 to FF
  lead_2,
  lead_e0,
  lead_3, // E1 to EC, EE, EF
  lead_ed,
  lead_f0,
  lead_4, // F1 to F3
  lead_f4,
  class_count
};

constexpr ByteClass class_of(unsigned b)
{
  if (b < 0x80) return ascii;
  if (b < 0x90) return cont_80_8f;
  if (b < 0xA0) return cont_90_9f;
  if (b < 0xC0) return cont_a0_bf;
  if (b < 0xC2) return never;
  if (b < 0xE0) return lead_2;
  if (b == 0xE0) return lead_e0;
  if (b == 0xED) return lead_ed;
  if (b < 0xF0) return lead_3;
  if (b == 0xF0) return lead_f0;
  if (b < 0xF4) return lead_4;
  if (b == 0xF4) return lead_f4;
  return never;
}

constexpr auto kClasses = [] {
  std::array<ByteClass, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = class_of(b);
  }
  return table;
}();

// Between sequences, or inside one: how many continuation bytes are still
// wanted, and (for E0, ED, F0 and F4) the narrower range of the next one.
enum State : unsigned char { between, want_1, want_2, want_3, after_e0, after_ed, after_f0, after_f4, state_count };

// One move of the automaton. `broken`: the sequence under way ends here
// invalid (its bytes so far give one U+FFFD) and the byte starts anew.
// Then the byte itself is written as it is, or as U+FFFD (`replaced`), and
// `pending` (the bytes of a sequence not yet complete) becomes 0, 1 or one more.
struct Move
{
  State next;
  bool broken;
  bool replaced;
  unsigned char pending; // 0: none, 1: this byte, 2: one more
};

constexpr Move start_with(unsigned char c)
{
  switch (c) {
  case ascii: return {between, false, false, 0};
  case lead_2: return {want_1, false, false, 1};
  case lead_e0: return {after_e0, false, false, 1};
  case lead_3: return {want_2, false, false, 1};
  case lead_ed: return {after_ed, false, false, 1};
  case lead_f0: return {after_f0, false, false, 1};
  case lead_4: return {want_3, false, false, 1};
  case lead_f4: return {after_f4, false, false, 1};
  default: return {between, false, true, 0}; // a stray continuation byte, or one never used
  }
}

constexpr Move move_of(unsigned state, unsigned char c)
{
  if (state == between) {
    return start_with(c);
  }
  const bool in_range = state == after_e0   ? c == cont_a0_bf
                        : state == after_ed ? c == cont_80_8f || c == cont_90_9f
                        : state == after_f0 ? c == cont_90_9f || c == cont_a0_bf
                        : state == after_f4 ? c == cont_80_8f
                                            : c == cont_80_8f || c == cont_90_9f || c == cont_a0_bf;
  if (!in_range) {
    Move fresh = start_with(c);
    fresh.broken = true;
    return fresh;
  }
  switch (state) {
  case want_1: return {between, false, false, 0};
  case want_2: case after_e0: case after_ed: return {want_1, false, false, 2};
  default: return {want_2, false, false, 2}; // want_3, after_f0, after_f4
  }
}

constexpr auto kMoves = [] {
  std::array<Move, std::size_t{state_count} * class_count> table{};
  for (unsigned state = 0; state < state_count; ++state) {
    for (unsigned char c = 0; c < class_count; ++c) {
      table[state * class_count + c] = move_of(state, c);
    }
  }
  return table;
}();

// The sequence at `pos`: `valid` and its length, or the bytes of its maximal
// invalid prefix (one U+FFFD).
struct Sequence
{
  bool valid;
  std::size_t length;
};

Sequence sequence_at(std::string_view s, std::size_t pos)
{
  unsigned state = between;
  std::size_t length = 0;
  for (std::size_t i = pos; i < s.size(); ++i) {
    const Move move = kMoves[state * class_count + kClasses[static_cast<unsigned char>(s[i])]];
    if (move.broken) {
      return {false, length};
    }
    if (move.replaced) {
      return {false, 1};
    }
    ++length;
    state = move.next;
    if (state == between) {
      return {true, length};
    }
  }
  return {false, length};
}

constexpr std::uint32_t kReplacement = 0xBDBFEF; // U+FFFD, little-endian bytes EF BF BD

inline bool eight_ascii(const unsigned char* p)
{
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Decodes input[from, end) after `out`, which has room for the result and
// three bytes more; returns the bytes written. Without Write, only counts them.
template<bool Write> std::size_t decode_from(std::string_view input, std::size_t from, char* out)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t end = input.size();
  std::size_t written = 0;
  std::size_t pending = 0;
  unsigned state = between;
  std::size_t pos = from;
  while (pos < end) {
    // The byte test first: on random bytes it fails nearly always, which
    // is as good as a branch that never fails.
    if (pos + 8 <= end && eight_ascii(bytes + pos) && state == between) {
      if constexpr (Write) {
        std::memcpy(out + written, bytes + pos, 8);
      }
      written += 8;
      pos += 8;
      continue;
    }
    const unsigned char byte = bytes[pos++];
    const Move move = kMoves[state * class_count + kClasses[byte]];
    // Arithmetic in place of branches. The broken sequence's bytes give way
    // to one U+FFFD.
    const std::size_t broken = move.broken;
    const std::size_t replaced = move.replaced;
    written -= pending & (0 - broken);
    if constexpr (Write) {
      std::memcpy(out + written, &kReplacement, 4);
    }
    written += 3 * broken;
    const std::uint32_t shown = byte ^ ((byte ^ kReplacement) & (0 - static_cast<std::uint32_t>(replaced)));
    if constexpr (Write) {
      std::memcpy(out + written, &shown, 4);
    }
    written += 1 + 2 * replaced;
    pending = (pending & (0 - static_cast<std::size_t>(move.pending == 2))) + (move.pending != 0);
    state = move.next;
  }
  if (state != between) {
    // Truncated at the end.
    written -= pending;
    if constexpr (Write) {
      std::memcpy(out + written, &kReplacement, 4);
    }
    written += 3;
  }
  return written;
}

// Where the first invalid sequence starts at or after `pos`, a sequence
// boundary; the size when there is none. One byte at a time.
std::size_t first_invalid_from(std::string_view s, std::size_t pos)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t pending = 0;
  unsigned state = between;
  for (; pos < s.size(); ++pos) {
    const Move move = kMoves[state * class_count + kClasses[bytes[pos]]];
    if (move.broken) {
      return pos - pending;
    }
    if (move.replaced) {
      return pos;
    }
    pending = move.pending == 0 ? 0 : move.pending == 1 ? 1 : pending + 1;
    state = move.next;
  }
  return state == between ? s.size() : s.size() - pending;
}

// Whether the kBlock bytes at `bytes` break a rule of UTF-8, each byte checked on its
// own against the three before it, so that no step waits for the one before
// (and the compiler may do several at once): a byte is a continuation byte
// exactly when a lead byte before it asks for it; C0, C1 and F5 to FF are
// never used; after E0, ED, F0 and F4 the next byte has a narrower range.
// Reads the three bytes before `bytes`.
constexpr std::size_t kBlock = 64;

bool breaks_a_rule(const unsigned char* bytes)
{
  // Plain comparisons of bytes, which the compiler does sixteen at a time. A
  // lead byte asks for a continuation byte after it from C0, a second from
  // E0, a third from F0 (C0, C1 and F5 and above ask as well, and are never
  // used anyway).
  const unsigned char* before = bytes - 3;
  unsigned char broken = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const unsigned char b = bytes[i];
    const unsigned char p1 = before[i + 2];
    const unsigned char asked = static_cast<unsigned char>((p1 >= 0xC0) | (before[i + 1] >= 0xE0) | (before[i] >= 0xF0));
    const unsigned char continuation = static_cast<unsigned char>((b & 0xC0) == 0x80);
    broken |= static_cast<unsigned char>(asked ^ continuation);
    broken |= static_cast<unsigned char>((b == 0xC0) | (b == 0xC1) | (b >= 0xF5));
    broken |= static_cast<unsigned char>(((p1 == 0xE0) & (b < 0xA0)) | ((p1 == 0xED) & (b > 0x9F)) |
                                         ((p1 == 0xF0) & (b < 0x90)) | ((p1 == 0xF4) & (b > 0x8F)));
  }
  return broken != 0;
}

// Whether the kBlock bytes at `bytes` are all ASCII.
bool all_ascii(const unsigned char* bytes)
{
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < kBlock; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    high |= word;
  }
  return (high & 0x8080808080808080ull) == 0;
}

// The start of the last sequence that begins in [from - 4, from): in a text
// that keeps the rules up to `from`, the place to read on from one byte at
// a time.
std::size_t sequence_start_before(const unsigned char* bytes, std::size_t from)
{
  const std::size_t lowest = from >= 4 ? from - 4 : 0;
  for (std::size_t j = from; j > lowest; --j) {
    if ((bytes[j - 1] & 0xC0) != 0x80) {
      return j - 1;
    }
  }
  return lowest;
}

// Where the first invalid sequence starts, or the size when there is none.
// Blocks are checked with breaks_a_rule; from the first block that breaks
// one (or a sequence cut off by the end) the text is read again one byte
// at a time.
std::size_t first_invalid(std::string_view s)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  if (size < kBlock) {
    return first_invalid_from(s, 0);
  }
  // The first block, after three bytes that ask for nothing.
  unsigned char start[kBlock + 3] = {};
  std::memcpy(start + 3, bytes, kBlock);
  if (breaks_a_rule(start + 3)) {
    return first_invalid_from(s, 0);
  }
  std::size_t block = kBlock;
  for (; block + kBlock <= size; block += kBlock) {
    if (all_ascii(bytes + block) && bytes[block - 1] < 0xC0 && bytes[block - 2] < 0xE0 && bytes[block - 3] < 0xF0) {
      continue;
    }
    if (breaks_a_rule(bytes + block)) {
      return first_invalid_from(s, sequence_start_before(bytes, block));
    }
  }
  // The rest, and a sequence cut off by the end, one byte at a time.
  return first_invalid_from(s, sequence_start_before(bytes, block));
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
  // storage of the right size (with room for the four-byte writes).
  const std::size_t size = valid_prefix + decode_from<false>(input, valid_prefix, nullptr);
  std::string out = string_of_size(size + 3);
  std::memcpy(out.data(), input.data(), valid_prefix);
  decode_from<true>(input, valid_prefix, out.data() + valid_prefix);
  out.resize(size);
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

std::size_t count_non_text_bytes(std::string_view s, std::size_t enough)
{
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size() && count < enough) {
    // Eight ASCII bytes without a NUL at a time.
    if (pos + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + pos, sizeof word);
      const std::uint64_t has_zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
      if ((word & 0x8080808080808080ull) == 0 && has_zero == 0) {
        pos += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b == 0) {
      ++count;
      ++pos;
    } else if (b < 0x80) {
      ++pos;
    } else {
      const Sequence sequence = sequence_at(s, pos);
      if (!sequence.valid) {
        count += sequence.length;
      }
      pos += sequence.length;
    }
  }
  return count;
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
