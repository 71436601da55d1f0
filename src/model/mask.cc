#include "model/mask.h"

#include "util/memory.h"
#include "util/regex.h"
#include "util/text.h"

#include <array>

namespace model {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// Replaces the token after each occurrence of `marker` by "[REDACTED]"; the
// marker and the white space after it stay.
std::string mask_after_marker(std::string text, std::string_view marker)
{
  std::size_t search_from = 0;
  while (true) {
    const std::size_t found = text.find(marker, search_from);
    if (found == std::string::npos) {
      return text;
    }
    std::size_t token_begin = found + marker.size();
    while (token_begin < text.size()) {
      std::size_t next = token_begin;
      if (!util::is_unicode_space(util::next_code_point(text, next))) {
        break;
      }
      token_begin = next;
    }
    std::size_t token_end = token_begin;
    while (token_end < text.size()) {
      std::size_t next = token_end;
      if (util::is_unicode_space(util::next_code_point(text, next))) {
        break;
      }
      token_end = next;
    }
    text.replace(token_begin, token_end - token_begin, kRedacted);
    search_from = token_begin + kRedacted.size();
  }
}

enum class Boundary { before, both };

struct CredentialPattern
{
  util::Regex regex;
  Boundary boundary;
  std::string_view replacement;
};

// A Unicode word boundary holds at `pos` when exactly one side is a word character.
bool word_boundary(std::string_view text, std::size_t pos)
{
  const bool before = pos > 0 && util::is_word_char(util::previous_code_point(text, pos));
  bool after = false;
  if (pos < text.size()) {
    std::size_t probe = pos;
    after = util::is_word_char(util::next_code_point(text, probe));
  }
  return before != after;
}

std::string replace_all(std::string_view text, const CredentialPattern& pattern)
{
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (auto match = pattern.regex.find(text, from)) {
    const bool accepted = word_boundary(text, match->begin) &&
                          (pattern.boundary == Boundary::before || word_boundary(text, match->end));
    if (!accepted) {
      // A boundary the engine cannot express failed here: look again one
      // character further on, as a backtracking search would.
      std::size_t next = match->begin;
      util::next_code_point(text, next);
      from = next;
      continue;
    }
    out.append(text.substr(copied, match->begin - copied));
    out.append(pattern.replacement);
    copied = match->end;
    from = match->end;
  }
  out.append(text.substr(copied));
  return out;
}

bool pattern_matches_somewhere(std::string_view text, const CredentialPattern& pattern)
{
  return pattern.regex.find(text).has_value();
}

const CredentialPattern* credential_patterns()
{
  static const std::string space(util::kSpace);
  static const CredentialPattern patterns[] = {
    // The literals after each pattern: every match holds one (see util::Regex).
    {util::Regex("(?:AKIA|ASIA)[A-Z0-9]{16}", {"akia", "asia"}), Boundary::both, "[REDACTED_ACCESS_KEY]"},
    {util::Regex("(?i)Bearer" + space + "+[A-Za-z0-9._~+/=-]+", {"bearer"}), Boundary::before, "Bearer [REDACTED]"},
    {util::Regex("(?i)(?:aws_secret_access_key|secretaccesskey|sessiontoken|securitytoken|"
                 "x-amz-security-token|authorization)" +
                 space + "*[\"']?" + space + "*[:=]" + space + "*[\"']?[^" DENISCOPE_SPACE_CHARS "\"',}]+",
                 {"ecret", "ionto", "ecurity", "authorization"}),
     Boundary::before, "[REDACTED_CREDENTIAL]"},
  };
  return patterns;
}

// Bytes that start a control character: C0 controls but tab and line feed,
// DEL, and C2 (the lead byte of U+0080 to U+009F, among others).
constexpr auto kControlStart = [] {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 0x20; ++b) {
    table[b] = b != '\t' && b != '\n';
  }
  table[0x7F] = true;
  table[0xC2] = true;
  return table;
}();

// The length of the control character encoded at `pos` of valid UTF-8, or 0.
std::size_t control_length(std::string_view text, std::size_t pos)
{
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (!kControlStart[byte]) {
    return 0;
  }
  if (byte != 0xC2) {
    return 1;
  }
  // U+0080 to U+009F.
  if (pos + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[pos + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      return 2;
    }
  }
  return 0;
}

std::string neutralise_control_characters(std::string&& text)
{
  // Each replacement is at least as long as what it replaces: size the
  // result first, so that a large text is written once into storage of the
  // right size.
  std::size_t growth = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!kControlStart[static_cast<unsigned char>(text[pos])]) {
      ++pos;
      continue;
    }
    const std::size_t length = control_length(text, pos);
    if (length == 0) {
      ++pos;
      continue;
    }
    growth += 3 - length;
    pos += length;
  }
  if (growth == 0) {
    return std::move(text);
  }
  std::string out = util::string_of_size(text.size() + growth);
  char* cursor = out.data();
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = kControlStart[static_cast<unsigned char>(text[pos])] ? control_length(text, pos) : 0;
    if (length == 0) {
      *cursor++ = text[pos++];
      continue;
    }
    *cursor++ = '\xEF';
    *cursor++ = '\xBF';
    *cursor++ = '\xBD';
    pos += length;
  }
  return out;
}

} // namespace

std::string mask_credentials(std::string text)
{
  std::string masked = util::decode_utf8_lossy(std::move(text));
  masked = mask_after_marker(std::move(masked), "Encoded authorization failure message:");
  masked = mask_after_marker(std::move(masked), "encoded authorization failure message:");
  const CredentialPattern* patterns = credential_patterns();
  for (int i = 0; i < 3; ++i) {
    if (pattern_matches_somewhere(masked, patterns[i])) {
      masked = replace_all(masked, patterns[i]);
    }
  }
  return neutralise_control_characters(std::move(masked));
}

} // namespace model
