#include "util/regex.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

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

} // namespace

Regex::Regex(const std::string& pattern) : m_re(std::make_unique<re2::RE2>(pattern, options()))
{
  if (!m_re->ok()) {
    std::fprintf(stderr, "deniscope: invalid built-in pattern: %s\n", m_re->error().c_str());
    std::abort();
  }
}

Regex::~Regex() = default;

std::optional<Match> Regex::find(std::string_view text, std::size_t from) const
{
  if (from > text.size()) {
    return std::nullopt;
  }
  re2::StringPiece whole;
  const re2::StringPiece input(text.data(), text.size());
  if (!m_re->Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
    return std::nullopt;
  }
  const auto begin = static_cast<std::size_t>(whole.data() - text.data());
  return Match{begin, begin + whole.size()};
}

std::optional<std::string_view> Regex::capture(std::string_view text) const
{
  re2::StringPiece groups[2];
  const re2::StringPiece input(text.data(), text.size());
  if (!m_re->Match(input, 0, text.size(), RE2::UNANCHORED, groups, 2) || groups[1].data() == nullptr) {
    return std::nullopt;
  }
  return std::string_view(groups[1].data(), groups[1].size());
}

} // namespace util
