#pragma once

// Regular expressions over outside text of up to 8 MiB. RE2 runs in time
// linear in the text, so no input can make a search hang; the backtracking
// engines cannot promise that (their match limits restart at every start
// position). RE2's own `\s` and `\b` are ASCII-only, so patterns spell Unicode
// white space with the classes below and word boundaries are checked by the
// caller (see is_word_char).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class Regex
{
public:
  // `pattern` is RE2 syntax; an invalid pattern is a programming error and aborts.
  explicit Regex(const std::string& pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost-first match starting at or after `from`.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  // Capture group 1 of the leftmost-first match.
  std::optional<std::string_view> capture(std::string_view text) const;

private:
  std::unique_ptr<re2::RE2> m_re;
};

} // namespace util
