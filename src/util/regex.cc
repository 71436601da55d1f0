#include "util/regex.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace util {

namespace {

RE2::Options options()
{
  RE2::Options o;
  o.set_log_errors(false);
  // Room for the DFA on multi-megabyte texts; RE2 falls back to its NFA
  // (still linear) when this is exhausted.
  o.set_max_mem(8 << 20);
  return o;
}

// A needle byte as the text may hold it: `byte | fold == value`, where fold
// is 0x20 for a letter (either case) and 0 for anything else (exactly).
struct NeedleByte
{
  unsigned char value;
  unsigned char fold;
};

NeedleByte needle_byte(char c)
{
  const auto byte = static_cast<unsigned char>(c);
  const bool letter = static_cast<unsigned char>(byte - 'a') < 26;
  return {byte, static_cast<unsigned char>(letter ? 0x20 : 0)};
}

bool matches_at(const char* at, std::string_view needle)
{
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const NeedleByte expected = needle_byte(needle[i]);
    if ((static_cast<unsigned char>(at[i]) | expected.fold) != expected.value) {
      return false;
    }
  }
  return true;
}

bool contains_caseless(std::string_view text, std::string_view needle)
{
  if (needle.empty()) {
    return true;
  }
  if (text.size() < needle.size()) {
    return false;
  }
  const char* data = text.data();
  const std::size_t last_start = text.size() - needle.size();
  std::size_t pos = 0;
  if (needle.size() >= 2) {
    // Sixteen start positions at a time: only where the first two needle
    // bytes both fit is the whole needle compared.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    using Lanes = std::uint64_t[2];
    const NeedleByte first = needle_byte(needle[0]);
    const NeedleByte second = needle_byte(needle[1]);
    for (; pos + 17 <= text.size(); pos += 16) {
      Bytes at;
      Bytes next;
      std::memcpy(&at, data + pos, sizeof at);
      std::memcpy(&next, data + pos + 1, sizeof next);
      const auto hits = ((at | first.fold) == first.value) & ((next | second.fold) == second.value);
      Lanes lanes;
      std::memcpy(&lanes, &hits, sizeof lanes);
      if ((lanes[0] | lanes[1]) == 0) {
        continue;
      }
      for (std::size_t k = 0; k < 16 && pos + k <= last_start; ++k) {
        if (matches_at(data + pos + k, needle)) {
          return true;
        }
      }
    }
  }
  for (; pos <= last_start; ++pos) {
    if (matches_at(data + pos, needle)) {
      return true;
    }
  }
  return false;
}

template<typename Needles> bool contains_any(std::string_view text, const Needles& needles)
{
  for (std::string_view needle : needles) {
    if (contains_caseless(text, needle)) {
      return true;
    }
  }
  return false;
}

} // namespace

bool contains_any_ascii_caseless(std::string_view text, std::initializer_list<std::string_view> needles)
{
  return contains_any(text, needles);
}

Regex::Regex(std::string pattern, std::initializer_list<std::string_view> needles)
  : m_pattern(std::move(pattern)), m_needles(needles)
{
}

Regex::~Regex() = default;

const re2::RE2& Regex::compiled() const
{
  std::call_once(m_compile_once, [this] {
    m_re = std::make_unique<re2::RE2>(m_pattern, options());
    if (!m_re->ok()) {
      std::fprintf(stderr, "deniscope: invalid built-in pattern: %s\n", m_re->error().c_str());
      std::abort();
    }
  });
  return *m_re;
}

bool Regex::may_match(std::string_view text) const
{
  return m_needles.empty() || contains_any(text, m_needles);
}

std::optional<Match> Regex::find(std::string_view text, std::size_t from) const
{
  if (from > text.size()) {
    return std::nullopt;
  }
  // A search from further on repeats one that found a match (see mask.cc),
  // so the needles are present: only the first search looks for them.
  if (from == 0 && !may_match(text)) {
    return std::nullopt;
  }
  re2::StringPiece whole;
  const re2::StringPiece input(text.data(), text.size());
  if (!compiled().Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
    return std::nullopt;
  }
  const auto begin = static_cast<std::size_t>(whole.data() - text.data());
  return Match{begin, begin + whole.size()};
}

std::optional<std::string_view> Regex::capture(std::string_view text) const
{
  if (!may_match(text)) {
    return std::nullopt;
  }
  re2::StringPiece groups[2];
  const re2::StringPiece input(text.data(), text.size());
  if (!compiled().Match(input, 0, text.size(), RE2::UNANCHORED, groups, 2) || groups[1].data() == nullptr) {
    return std::nullopt;
  }
  return std::string_view(groups[1].data(), groups[1].size());
}

} // namespace util
