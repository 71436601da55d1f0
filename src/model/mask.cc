#include "model/mask.h"

#include "util/memory.h"
#include "util/regex.h"
#include "util/text.h"

#include <array>
#include <optional>
#include <utility>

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

// An access key ID or a bearer token: the whole match is replaced.
struct WholePattern
{
  util::Regex regex;
  bool boundary_after;
  std::string_view replacement;
};

std::string replace_whole(std::string text, const WholePattern& pattern)
{
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (auto match = pattern.regex.find(text, from)) {
    const bool accepted = word_boundary(text, match->begin) && (!pattern.boundary_after || word_boundary(text, match->end));
    if (!accepted) {
      // A boundary the engine cannot express failed here: look again one
      // character further on, as a backtracking search would. Matches are
      // short (an access key ID, or "Bearer" and one token that cannot hold
      // another), so a text is searched a bounded number of times.
      std::size_t next = match->begin;
      util::next_code_point(text, next);
      from = next;
      continue;
    }
    out.append(std::string_view(text).substr(copied, match->begin - copied));
    out.append(pattern.replacement);
    copied = match->end;
    from = match->end;
    replaced = true;
  }
  if (!replaced) {
    return text;
  }
  out.append(std::string_view(text).substr(copied));
  return out;
}

const WholePattern* whole_patterns()
{
  static const std::string space(util::kSpace);
  static const WholePattern patterns[] = {
    // The literals after each pattern: every match holds one (see util::Regex).
    {util::Regex("(?:AKIA|ASIA)[A-Z0-9]{16}", {"akia", "asia"}), true, "[REDACTED_ACCESS_KEY]"},
    {util::Regex("(?i)Bearer" + space + "+[A-Za-z0-9._~+/=-]+", {"bearer"}), false, "Bearer [REDACTED]"},
  };
  return patterns;
}

// What a named value is: its name and separator are kept, the value is replaced.
enum class ValueKind {
  secret,        // the value up to the next delimiter
  access_key_id, // the access key ID that starts a credential scope
  authorization, // an Authorization header's value
};

struct NamedPattern
{
  // Matches a name, its separator and an opening quote; the value starts
  // where the match ends.
  util::Regex regex;
  ValueKind kind;
  // Whether an underscore before the name counts as a boundary
  // (MY_AWS_SESSION_TOKEN=...).
  bool underscore_bounds;
};

// The separator between a name and its value, in every spelling seen:
//   aws_secret_access_key = v      (credentials file)
//   export AWS_SESSION_TOKEN="v"   (shell)
//   "SessionToken": "v"            (JSON, also escaped inside JSON: \"v\")
//   <SessionToken>v</SessionToken> (XML)
//   'X-Amz-Security-Token': b'v'   (botocore's debug log, Python bytes)
//   x-amz-security-token:v         (a canonical request)
//   X-Amz-Security-Token=v&...     (a pre-signed URL)
std::string separator()
{
  const std::string space(util::kSpace);
  return "(?:\\\\?[\"'])?" + space + "*(?:[:=]|>)" + space + "*(?:b?\\\\?[\"'])?";
}

const NamedPattern* named_patterns()
{
  static const std::string sep = separator();
  static const NamedPattern patterns[] = {
    // Secret access keys, session and security tokens, SSO tokens, client
    // secrets, request signatures.
    {util::Regex("(?i)(?:(?:aws_)?(?:secret_?access_?key|session_?token|security[_-]?token)|accesstoken|"
                 "refreshtoken|clientsecret|signature|signatureprovided)" +
                   sep,
                 {"ecret", "ionto", "ion_to", "ecurity", "acce", "refre", "ignature"}),
     ValueKind::secret, true},
    // The JSON member of credential_process and container credentials.
    {util::Regex("\\\\?\"Token\\\\?\"" + sep, {"\"token"}), ValueKind::secret, false},
    // The access key ID of a credential scope: Credential=AKIA.../20261215/...
    {util::Regex("(?i)(?:x-amz-)?credential" + sep, {"credential"}), ValueKind::access_key_id, false},
    {util::Regex("(?i)authorization" + sep, {"authorization"}), ValueKind::authorization, false},
  };
  return patterns;
}

// Characters that end a value: white space, quotes, backslashes and the
// punctuation that follows a value in URLs, headers, JSON and XML.
bool ends_value(std::string_view text, std::size_t pos)
{
  const char c = text[pos];
  switch (c) {
  case '"':
  case '\'':
  case '\\':
  case ',':
  case ';':
  case '&':
  case '<':
  case '>':
  case '}':
  case ')':
  case ']':
    return true;
  default: break;
  }
  std::size_t probe = pos;
  return util::is_unicode_space(util::next_code_point(text, probe));
}

std::size_t value_end(std::string_view text, std::size_t pos, bool stop_at_slash)
{
  while (pos < text.size() && !ends_value(text, pos) && !(stop_at_slash && (text[pos] == '/' || text[pos] == '%'))) {
    std::size_t next = pos;
    util::next_code_point(text, next);
    pos = next;
  }
  return pos;
}

bool starts_with_caseless(std::string_view text, std::size_t pos, std::string_view lower)
{
  if (text.size() - pos < lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

std::size_t skip_space(std::string_view text, std::size_t pos)
{
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!util::is_unicode_space(util::next_code_point(text, next))) {
      break;
    }
    pos = next;
  }
  return pos;
}

// Where the secret part of an Authorization header's value begins, or npos
// when other patterns take care of it: a signature's credential scope and
// signature have names of their own, and a bearer token has its own pattern.
std::size_t authorization_secret(std::string_view text, std::size_t pos)
{
  if (starts_with_caseless(text, pos, "aws4-") || starts_with_caseless(text, pos, "bearer") ||
      starts_with_caseless(text, pos, "[redacted")) {
    return std::string_view::npos;
  }
  // A scheme word before the secret: "Basic dXNl...", "AWS AKIA...:sig".
  for (std::string_view scheme : {"basic", "digest", "aws", "negotiate", "ntlm"}) {
    if (starts_with_caseless(text, pos, scheme)) {
      const std::size_t after = skip_space(text, pos + scheme.size());
      if (after > pos + scheme.size()) {
        return after;
      }
    }
  }
  return pos;
}

// Whether "Bearer" and a token start at `pos`: the bearer pattern masks the
// two whole. Taken for a name's value, the word alone would go and leave
// the token bare.
bool bearer_token_at(std::string_view text, std::size_t pos)
{
  if (!starts_with_caseless(text, pos, "bearer")) {
    return false;
  }
  const std::size_t token = skip_space(text, pos + 6);
  if (token == pos + 6 || token == text.size()) {
    return false;
  }
  const char c = text[token];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

constexpr std::string_view kRedactedCredential = "[REDACTED_CREDENTIAL]";
constexpr std::string_view kRedactedAccessKey = "[REDACTED_ACCESS_KEY]";

constexpr int kNamedPatterns = 4;

// The next match of any of the patterns at or after `from`, leftmost first
// (the earlier pattern on a tie). Each pattern's last match is kept while it
// still lies ahead, so every pattern searches the text about once.
class NextName
{
public:
  NextName(std::string_view text, const NamedPattern* patterns) : m_text(text), m_patterns(patterns) {}

  std::optional<std::pair<util::Match, const NamedPattern*>> find(std::size_t from)
  {
    int best = -1;
    for (int i = 0; i < kNamedPatterns; ++i) {
      if (m_done[i]) {
        continue;
      }
      if (!m_next[i] || m_next[i]->begin < from) {
        m_next[i] = m_patterns[i].regex.find(m_text, from);
        if (!m_next[i]) {
          m_done[i] = true;
          continue;
        }
      }
      if (best < 0 || m_next[i]->begin < m_next[best]->begin) {
        best = i;
      }
    }
    if (best < 0) {
      return std::nullopt;
    }
    return std::make_pair(*m_next[best], &m_patterns[best]);
  }

private:
  std::string_view m_text;
  const NamedPattern* m_patterns;
  std::optional<util::Match> m_next[kNamedPatterns];
  bool m_done[kNamedPatterns] = {};
};

// All named patterns in one pass: a value that turns out to be another name
// (of any pattern) still has that name's value masked after it.
std::string replace_values(std::string text_storage, const NamedPattern* patterns)
{
  const std::string_view text = text_storage;
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;
  std::size_t from = 0;
  NextName names(text, patterns);
  while (auto found = names.find(from)) {
    const util::Match* match = &found->first;
    const NamedPattern& pattern = *found->second;
    // Every match is short (a name and its separator): stepping one
    // character on searches the text a bounded number of times.
    std::size_t next = match->begin;
    util::next_code_point(text, next);
    from = next;
    // A name that starts with a quote needs no boundary before it.
    const bool starts_quoted = text[match->begin] == '"' || text[match->begin] == '\\';
    const bool underscore_before = match->begin > 0 && text[match->begin - 1] == '_';
    if (!starts_quoted && !word_boundary(text, match->begin) && !(pattern.underscore_bounds && underscore_before)) {
      continue;
    }
    // A closing tag (</SessionToken>) ends a value; it names none.
    if (match->begin >= 2 && text.substr(match->begin - 2, 2) == "</") {
      continue;
    }
    std::size_t begin = match->end;
    if (pattern.kind == ValueKind::authorization) {
      begin = authorization_secret(text, begin);
      if (begin == std::string_view::npos) {
        from = match->end;
        continue;
      }
    }
    if (begin < copied || starts_with_caseless(text, begin, "[redacted")) {
      // Masked already, as part of the value before.
      from = match->end;
      continue;
    }
    if (bearer_token_at(text, begin)) {
      from = match->end;
      continue;
    }
    const std::size_t end = value_end(text, begin, pattern.kind == ValueKind::access_key_id);
    if (end == begin) {
      from = match->end;
      continue;
    }
    out.append(text.substr(copied, begin - copied));
    out.append(pattern.kind == ValueKind::access_key_id ? kRedactedAccessKey : kRedactedCredential);
    copied = end;
    // What was taken for a value may be another name ("NAME= 'X-Amz-Security-Token': b'...'"),
    // whose own value follows: the search goes on inside it.
    from = begin;
    replaced = true;
  }
  if (!replaced) {
    return text_storage;
  }
  out.append(text.substr(copied));
  return out;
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
  // Tab and line feed are not in the table: they stay.
  return kControlStart[static_cast<unsigned char>(text[pos])] ? util::control_character_length(text, pos) : 0;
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

namespace {

// The values that only their names make secret; `masked` is valid UTF-8.
std::string mask_named_values(std::string masked)
{
  return replace_values(std::move(masked), named_patterns());
}

// Access key IDs and bearer tokens, which need no name to be seen.
std::string mask_self_evident(std::string masked)
{
  const WholePattern* whole = whole_patterns();
  for (int i = 0; i < 2; ++i) {
    masked = replace_whole(std::move(masked), whole[i]);
  }
  return masked;
}

} // namespace

std::string mask_credential_values(std::string text)
{
  return mask_named_values(util::decode_utf8_lossy(std::move(text)));
}

std::string mask_credentials(std::string text)
{
  // Credentials first: the token after a marker could be a credential's
  // name, which would leave its value bare.
  std::string masked = mask_named_values(mask_self_evident(util::decode_utf8_lossy(std::move(text))));
  masked = mask_after_marker(std::move(masked), "Encoded authorization failure message:");
  masked = mask_after_marker(std::move(masked), "encoded authorization failure message:");
  return neutralise_control_characters(std::move(masked));
}

void mask_in_place(std::string& text)
{
  text = mask_credentials(std::move(text));
}

void mask_in_place(std::optional<std::string>& text)
{
  if (text) {
    mask_in_place(*text);
  }
}

void mask_identity(CallerIdentity& identity)
{
  mask_in_place(identity.account_id);
  mask_in_place(identity.arn);
  mask_in_place(identity.role_name);
  mask_in_place(identity.user_name);
  mask_in_place(identity.session_name);
}

void mask_finding(AuthorizationFinding& finding)
{
  mask_in_place(finding.action);
  mask_in_place(finding.resource);
  mask_in_place(finding.policy);
  for (std::vector<std::string>* list :
       {&finding.missing_context, &finding.matched_statements, &finding.request_context}) {
    for (std::string& item : *list) {
      mask_in_place(item);
    }
  }
}

} // namespace model
