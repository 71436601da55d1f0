#pragma once

// Regular expressions over outside text of up to 8 MiB. RE2 runs in time
// linear in the text, so no input can make a search hang; the backtracking
// engines cannot promise that (their match limits restart at every start
// position). RE2's own `\s` and `\b` are ASCII-only, so patterns spell Unicode
// white space with the classes below and word boundaries are checked by the
// caller (see is_word_char).

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace util {

// Unicode White_Space, as a class and as a negated class body.
#define DENISCOPE_SPACE_CHARS "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
inline constexpr std::string_view kSpace = "[" DENISCOPE_SPACE_CHARS "]";

struct Match
{
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Whether `text` holds one of `needles`, ASCII letters compared without case.
// Each needle is written in lower case.
bool contains_any_ascii_caseless(std::string_view text, std::initializer_list<std::string_view> needles);

class Regex
{
public:
  // `pattern` is RE2 syntax; an invalid pattern is a programming error and
  // aborts. It is compiled when first needed: a short-lived process pays
  // only for the patterns its text can match.
  //
  // `needles`, when given, are literals one of which every match contains
  // (lower case; compared to the text without ASCII case). A text without any
  // of them is not searched at all. Under (?i) a needle must leave out "k" and
  // "s": their case folds reach beyond ASCII (U+212A KELVIN SIGN, U+017F LONG S).
  explicit Regex(std::string pattern, std::initializer_list<std::string_view> needles = {});
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost-first match starting at or after `from`.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  // Capture group 1 of the leftmost-first match.
  std::optional<std::string_view> capture(std::string_view text) const;

private:
  bool may_match(std::string_view text) const;
  const re2::RE2& compiled() const;

  std::string m_pattern;
  std::vector<std::string_view> m_needles;
  mutable std::once_flag m_compile_once;
  mutable std::unique_ptr<re2::RE2> m_re;
};

} // namespace util
