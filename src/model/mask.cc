#include "model/mask.h"

#include "util/memory.h"
#include "util/regex.h"
#include "util/text.h"

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace model {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::string_view kRedactedCredential = "[REDACTED_CREDENTIAL]";
constexpr std::string_view kRedactedAccessKey = "[REDACTED_ACCESS_KEY]";

// Builds a text from an original and the spans of it replaced, left to
// right: a text with nothing replaced keeps its storage, any other is written
// once, so a pass over a large text costs its length whatever it replaces.
class Rewrite
{
public:
  explicit Rewrite(std::string_view text) : m_text(text) {}

  // Replaces [begin, end), which lies at or after the end of the last span.
  void replace(std::size_t begin, std::size_t end, std::string_view with)
  {
    if (!m_replaced) {
      m_out.reserve(m_text.size() + m_text.size() / 8 + 64);
      m_replaced = true;
    }
    m_out.append(m_text.substr(m_copied, begin - m_copied));
    m_out.append(with);
    m_copied = end;
  }

  std::string finish(std::string&& original)
  {
    if (!m_replaced) {
      return std::move(original);
    }
    m_out.append(m_text.substr(m_copied));
    return std::move(m_out);
  }

private:
  std::string_view m_text;
  std::string m_out;
  std::size_t m_copied = 0;
  bool m_replaced = false;
};

// Replaces the token after each occurrence of `marker` by "[REDACTED]"; the
// marker and the white space after it stay.
std::string mask_after_marker(std::string storage, std::string_view marker)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  std::size_t search_from = 0;
  while (true) {
    const std::size_t found = text.find(marker, search_from);
    if (found == std::string::npos) {
      return rewrite.finish(std::move(storage));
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
    rewrite.replace(token_begin, token_end, kRedacted);
    search_from = token_end;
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

// What a named value is: its name and separator are kept, the value is replaced.
enum class ValueKind {
  secret,        // the value up to the next delimiter
  access_key_id, // the access key ID that starts a credential scope
  authorization, // an Authorization header's value
  line,          // the rest of the line (a Cookie header's pairs)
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
//   ||  SessionToken |  v  ||        (the AWS CLI's --output table)
std::string separator()
{
  const std::string space(util::kSpace);
  return "(?:\\\\?[\"'])?" + space + "*(?:[:=|]|>)" + space + "*(?:b?\\\\?[\"'])?";
}

std::span<const NamedPattern> named_patterns()
{
  static const std::string sep = separator();
  static const std::string space = std::string(util::kSpace) + "+";
  static const NamedPattern patterns[] = {
    // Secret access keys, session and security tokens, SSO and OIDC tokens,
    // client secrets, request signatures, web identity and SAML assertions.
    {util::Regex("(?i)(?:(?:aws_)?(?:secret_?access_?key|session_?token|security[_-]?token)|access_?token|"
                 "refresh_?token|id_?token|client_?secret|secret_?key|signature|signatureprovided|"
                 "web_?identity_?token|saml_?assertion|authorization_?token)" +
                   sep,
                 // Every name but these few ends in "token".
                 {"to", "ecret", "ignature", "ertion"}),
     ValueKind::secret, true},
    // The JSON member of credential_process and container credentials.
    {util::Regex("\\\\?\"Token\\\\?\"" + sep, {"\"token"}), ValueKind::secret, false},
    // The access key ID of a credential scope: Credential=AKIA.../20261215/...
    {util::Regex("(?i)(?:x-amz-)?credential" + sep, {"credential"}), ValueKind::access_key_id, false},
    {util::Regex("(?i)authorization" + sep, {"authorization"}), ValueKind::authorization, false},
    // A word of its own: boto's repr (token='v'), Terraform (token = "v"),
    // key material, SSE-C keys, API keys, passwords.
    {util::Regex("(?i)(?:token|key_?material|x-amz-server-side-encryption-customer-key|api[_-]?key|password|passwd)" +
                   sep,
                 // "customer" holds "to".
                 {"to", "ma", "pi", "pa"}),
     ValueKind::secret, false},
    {util::Regex("(?i)(?:set-)?cookie" + std::string(util::kSpace) + "*:" + std::string(util::kSpace) + "*",
                 {"coo"}),
     ValueKind::line, false},
    // A shell's trace of `aws configure set`: + aws configure set aws_secret_access_key v
    {util::Regex("(?i)configure" + space + "set" + space +
                   "(?:[A-Za-z0-9_.-]*\\.)?aws_(?:secret_access_key|session_token|security_token)" + space,
                 {"configure"}),
     ValueKind::secret, false},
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
  while (pos < text.size() && !(stop_at_slash && (text[pos] == '/' || text[pos] == '%'))) {
    // A JSON escape of a character is part of the value (\u00e9); an escaped
    // quote or line break ends it.
    if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == 'u') {
      pos += 2;
      continue;
    }
    if (ends_value(text, pos)) {
      break;
    }
    std::size_t next = pos;
    util::next_code_point(text, next);
    pos = next;
  }
  return pos;
}

// The characters of base64, which secrets, tokens and signatures are written in.
bool is_base64_char(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

std::size_t base64_end(std::string_view text, std::size_t pos)
{
  while (pos < text.size() && is_base64_char(text[pos])) {
    ++pos;
  }
  return pos;
}

// A terminal narrower than a line wraps it: a value that ends a line of at
// least this many bytes may go on at the start of the next.
constexpr std::size_t kNarrowestTerminal = 40;

// Where a value that ends at `end` really ends. When it ends a full line and
// the next line starts with a word of base64 that ends there (or at a quote or
// another delimiter, or is long enough to be no word of prose), that word is
// the rest of the value, and so on over every wrapped line. `line_begin` is
// where the value's line starts, or npos when unknown.
std::size_t wrapped_value_end(std::string_view text, std::size_t end, std::size_t line_begin = std::string_view::npos)
{
  while (end < text.size()) {
    std::size_t next = end;
    if (text[next] == '\r') {
      ++next;
    }
    if (next >= text.size() || text[next] != '\n') {
      return end;
    }
    if (line_begin == std::string_view::npos) {
      const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
      line_begin = newline == std::string_view::npos ? 0 : newline + 1;
    }
    if (end - line_begin < kNarrowestTerminal) {
      return end;
    }
    const std::size_t rest = next + 1;
    const std::size_t rest_end = base64_end(text, rest);
    if (rest_end == rest) {
      return end;
    }
    const char after = rest_end < text.size() ? text[rest_end] : '\n';
    const bool delimited = after == '\n' || after == '\r' || after == '"' || after == '\'' || after == '<' ||
                           after == ',' || after == '&' || after == '\\';
    if (!delimited && !((after == ' ' || after == '\t') && rest_end - rest >= 20)) {
      return end;
    }
    line_begin = rest;
    end = rest_end;
  }
  return end;
}

std::size_t line_end(std::string_view text, std::size_t pos)
{
  const std::size_t newline = text.find('\n', pos);
  std::size_t end = newline == std::string_view::npos ? text.size() : newline;
  if (end > pos && text[end - 1] == '\r') {
    --end;
  }
  return end;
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
  // A scheme word before the secret: "Basic dXNl...", "AWS AKIA...:sig",
  // "token ghp_...", "ApiKey ...".
  for (std::string_view scheme :
       {"basic", "digest", "aws", "negotiate", "ntlm", "token", "apikey", "api-key", "key", "sso-key"}) {
    if (starts_with_caseless(text, pos, scheme)) {
      const std::size_t after = skip_space(text, pos + scheme.size());
      if (after > pos + scheme.size()) {
        return after;
      }
    }
  }
  return pos;
}

// The characters of a bearer token (RFC 6750's b64token).
bool is_bearer_token_char(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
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
  return is_bearer_token_char(text[token]);
}


// The next match of any of the patterns at or after `from`, leftmost first
// (the earlier pattern on a tie). Each pattern's last match is kept while it
// still lies ahead, so every pattern searches the text about once.
class NextName
{
public:
  NextName(std::string_view text, std::span<const NamedPattern> patterns)
      : m_text(text), m_patterns(patterns), m_next(patterns.size()), m_done(patterns.size(), false)
  {
  }

  std::optional<std::pair<util::Match, const NamedPattern*>> find(std::size_t from)
  {
    std::ptrdiff_t best = -1;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(m_patterns.size()); ++i) {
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
  std::span<const NamedPattern> m_patterns;
  std::vector<std::optional<util::Match>> m_next;
  std::vector<bool> m_done;
};

// All named patterns in one pass: a value that turns out to be another name
// (of any pattern) still has that name's value masked after it.
std::string replace_values(std::string text_storage, std::span<const NamedPattern> patterns)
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
    // A separator is no value: the name before it is another match's, which
    // starts further on ("configure set  aws_session_token = v").
    if (begin < text.size() && (text[begin] == '=' || text[begin] == ':')) {
      continue;
    }
    // A private key in PEM has a pass of its own, which keeps its armour.
    if (starts_with_caseless(text, begin, "-----begin")) {
      from = match->end;
      continue;
    }
    std::size_t end = 0;
    if (pattern.kind == ValueKind::line) {
      // A value to the end of the line is on the name's line: a name with
      // nothing after it must not take the next line, which may hold a
      // name of its own ("Cookie:\naws_secret_access_key = v").
      if (text.substr(match->begin, begin - match->begin).find('\n') != std::string_view::npos) {
        from = match->end;
        continue;
      }
      end = line_end(text, begin);
    } else {
      end = value_end(text, begin, pattern.kind == ValueKind::access_key_id);
      if (pattern.kind != ValueKind::access_key_id) {
        end = wrapped_value_end(text, end);
      }
    }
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

// Each pass below reads the text once, left to right, and never looks back
// further than the span it replaces: every one is linear in the text.

// JSON's escapes of printable ASCII decoded (\u002F and \/ are a slash), so
// that a secret written with them is one value; a quote, a backslash and
// every other escape stay as they are, and a JSON text stays valid JSON.
std::string decode_json_escapes(std::string text)
{
  std::size_t pos = text.find('\\');
  if (pos == std::string::npos) {
    return text;
  }
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  std::size_t write = pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c != '\\' || pos + 1 >= text.size()) {
      text[write++] = c;
      ++pos;
      continue;
    }
    const char escaped = text[pos + 1];
    if (escaped == '/') {
      text[write++] = '/';
      pos += 2;
      continue;
    }
    if (escaped == 'u' && pos + 6 <= text.size()) {
      int value = 0;
      bool is_hex = true;
      for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        const int digit = hex(text[i]);
        is_hex = is_hex && digit >= 0;
        value = value * 16 + (digit < 0 ? 0 : digit);
      }
      if (is_hex && value >= 0x20 && value < 0x7F && value != '"' && value != '\\') {
        text[write++] = static_cast<char>(value);
        pos += 6;
        continue;
      }
    }
    // Any other escape, an escaped backslash among them, is kept whole.
    text[write++] = c;
    text[write++] = escaped;
    pos += 2;
  }
  text.resize(write);
  return text;
}

// The body of a PEM private key ("-----BEGIN RSA PRIVATE KEY-----" to
// "-----END"), also inside JSON (ec2 create-key-pair's KeyMaterial, its line
// breaks written \n); the armour stays. A key without its end is masked to
// the end of the text.
std::string mask_private_keys(std::string storage)
{
  const std::string_view text = storage;
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kKeyEnd = "PRIVATE KEY-----";
  Rewrite rewrite(text);
  std::size_t from = 0;
  while (true) {
    const std::size_t found = text.find(kBegin, from);
    if (found == std::string_view::npos) {
      break;
    }
    std::size_t label = found + kBegin.size();
    while (label < text.size() && ((text[label] >= 'A' && text[label] <= 'Z') || text[label] == ' ') &&
           text.substr(label, kKeyEnd.size()) != kKeyEnd) {
      ++label;
    }
    if (text.substr(label, kKeyEnd.size()) != kKeyEnd) {
      from = label;
      continue;
    }
    std::size_t body = label + kKeyEnd.size();
    for (std::string_view gap : {"\r\n", "\n", "\\r\\n", "\\n"}) {
      if (text.substr(body, gap.size()) == gap) {
        body += gap.size();
        break;
      }
    }
    std::size_t end = text.find("-----END", body);
    const std::size_t resume = end == std::string_view::npos ? text.size() : end;
    if (end == std::string_view::npos) {
      end = text.size();
    }
    for (std::string_view gap : {"\r\n", "\n", "\\r\\n", "\\n"}) {
      if (end - body >= gap.size() && text.substr(end - gap.size(), gap.size()) == gap) {
        end -= gap.size();
        break;
      }
    }
    if (end > body) {
      rewrite.replace(body, end, kRedactedCredential);
    }
    from = resume;
  }
  return rewrite.finish(std::move(storage));
}

bool is_key_id_char(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether an access key ID ("AKIA" or "ASIA" and 16 capitals or digits)
// starts at `pos`. Whatever comes before it (a lower-case word, an escape, a
// colour code, a digit) keeps it no less a key; a capital or digit after it
// makes it longer than a key.
bool access_key_id_at(std::string_view text, std::size_t pos)
{
  if (text.size() - pos < 20 || text[pos] != 'A' || (text[pos + 1] != 'K' && text[pos + 1] != 'S') ||
      text[pos + 2] != 'I' || text[pos + 3] != 'A') {
    return false;
  }
  for (std::size_t i = pos + 4; i < pos + 20; ++i) {
    if (!is_key_id_char(text[i])) {
      return false;
    }
  }
  return pos + 20 == text.size() || !is_key_id_char(text[pos + 20]);
}

std::string mask_access_key_ids(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  std::size_t pos = text.find('A');
  while (pos != std::string_view::npos && pos < text.size()) {
    if (access_key_id_at(text, pos)) {
      rewrite.replace(pos, pos + 20, kRedactedAccessKey);
      pos = text.find('A', pos + 20);
    } else {
      pos = text.find('A', pos + 1);
    }
  }
  return rewrite.finish(std::move(storage));
}

// Unlabelled credentials, known by their shape in a record (a line) that
// holds an access key ID: the AWS CLI's --output text prints
// "CREDENTIALS  AKIA...  2026-...  secret  token" with no names. After the
// key ID, a field of base64 of a secret access key's 40 characters, or one
// long enough to be a session token, goes.
std::string mask_credential_records(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view record = text.substr(line, end - line);
    std::size_t key = std::string_view::npos;
    const std::size_t masked = record.find(kRedactedAccessKey);
    for (std::size_t at = record.find('A'); at != std::string_view::npos && at < masked; at = record.find('A', at + 1)) {
      if (access_key_id_at(record, at)) {
        key = at + 20;
        break;
      }
    }
    if (key == std::string_view::npos && masked != std::string_view::npos) {
      key = masked + kRedactedAccessKey.size();
    }
    for (std::size_t pos = key; key != std::string_view::npos && pos < record.size();) {
      const std::size_t field_end = base64_end(record, pos);
      if (field_end == pos) {
        ++pos;
        continue;
      }
      const std::size_t length = field_end - pos;
      const bool bounded = (pos == 0 || !is_base64_char(record[pos - 1])) &&
                           (field_end == record.size() || record[field_end] == ' ' || record[field_end] == '\t' ||
                            record[field_end] == '|' || record[field_end] == '\r');
      if (bounded && (length == 40 || length >= 100)) {
        rewrite.replace(line + pos, line + field_end, kRedactedCredential);
      }
      pos = field_end;
    }
    line = end + 1;
  }
  return rewrite.finish(std::move(storage));
}

// The start of every session token STS issues (base64 of its binary
// header), which marks one without a name: a token alone on its line, in a
// table's column, or after a word that took its name.
constexpr std::string_view kSessionTokenStarts[] = {"IQoJb3JpZ2lu", "FwoGZXIvYXdz", "FQoGZXIvYXdz", "AQoDYXdz",
                                                   "AgoJb3JpZ2lu"};

constexpr std::size_t kShortestSessionToken = 40;

std::string mask_session_tokens(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    bool starts = false;
    if (c == 'I' || c == 'F' || c == 'A') {
      for (std::string_view start : kSessionTokenStarts) {
        starts = starts || text.substr(pos, start.size()) == start;
      }
    }
    if (!starts) {
      ++pos;
      continue;
    }
    const std::size_t end = wrapped_value_end(text, base64_end(text, pos));
    // A real token is hundreds of characters; a short word is left, so that
    // masking never makes a text much longer.
    if (end - pos >= kShortestSessionToken) {
      rewrite.replace(pos, end, kRedactedCredential);
    }
    pos = end;
  }
  return rewrite.finish(std::move(storage));
}

bool is_base64url_char(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Tokens that show what they are: a JSON Web Token (three base64url parts,
// the first a JSON object: "eyJ..."), GitHub's tokens (ghp_, gho_, ghu_,
// ghs_, ghr_, github_pat_). Each is one word of base64url: a word that is
// none of them is passed over whole, since no token starts inside a word.
std::string mask_self_describing_tokens(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_base64url_char(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && is_base64url_char(text[end])) {
      ++end;
    }
    const std::string_view word = text.substr(pos, end - pos);
    bool token = false;
    if (word.starts_with("eyJ") && end + 1 < text.size() && text[end] == '.' && is_base64url_char(text[end + 1])) {
      std::size_t second = end + 1;
      while (second < text.size() && is_base64url_char(text[second])) {
        ++second;
      }
      if (second < text.size() && text[second] == '.') {
        std::size_t third = second + 1;
        while (third < text.size() && is_base64url_char(text[third])) {
          ++third;
        }
        end = third;
        // A header names at least its algorithm ({"alg":"none"} is 20 characters).
        token = word.size() >= 16;
      }
    }
    if (!token && word.size() >= 24) {
      for (std::string_view prefix : {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"}) {
        token = token || word.starts_with(prefix);
      }
    }
    if (token) {
      rewrite.replace(pos, end, kRedactedCredential);
    }
    pos = end;
  }
  return rewrite.finish(std::move(storage));
}

// The password of a URL's user information: https://user:password@host.
std::string mask_url_passwords(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  const auto userinfo_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~%!$&'()*+,;=:").find(c) != std::string_view::npos;
  };
  std::size_t from = 0;
  while (true) {
    // "//", not "://": the scheme before it may have been masked as the
    // value of a name (Credential= https://user:password@host).
    const std::size_t found = text.find("//", from);
    if (found == std::string_view::npos) {
      break;
    }
    const std::size_t user = found + 2;
    std::size_t end = user;
    while (end < text.size() && userinfo_char(text[end])) {
      ++end;
    }
    if (end < text.size() && text[end] == '@') {
      const std::size_t colon = text.substr(user, end - user).find(':');
      if (colon != std::string_view::npos && user + colon + 1 < end) {
        rewrite.replace(user + colon + 1, end, kRedactedCredential);
      }
    }
    from = end > user ? end : user;
  }
  return rewrite.finish(std::move(storage));
}

// "Bearer" and one token. A word followed by a colon is a name, not a token
// ("Bearer X-Amz-Security-Token: v"): its value is the named values' to mask.
std::string mask_bearer_tokens(std::string storage)
{
  const std::string_view text = storage;
  Rewrite rewrite(text);
  std::size_t pos = 0;
  while (pos + 6 <= text.size()) {
    if ((text[pos] | 0x20) != 'b' || !starts_with_caseless(text, pos, "bearer") || !word_boundary(text, pos)) {
      ++pos;
      continue;
    }
    const std::size_t token = skip_space(text, pos + 6);
    std::size_t end = token;
    while (end < text.size() && is_bearer_token_char(text[end])) {
      ++end;
    }
    if (token == pos + 6 || end == token || (end < text.size() && text[end] == ':')) {
      pos += 6;
      continue;
    }
    rewrite.replace(pos, end, "Bearer [REDACTED]");
    pos = end;
  }
  return rewrite.finish(std::move(storage));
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

// The credentials that only their shape or place gives away: what is left
// of them is short enough not to be one.
std::string mask_by_shape(std::string masked)
{
  masked = mask_credential_records(std::move(masked));
  masked = mask_session_tokens(std::move(masked));
  masked = mask_self_describing_tokens(std::move(masked));
  return mask_url_passwords(std::move(masked));
}

// What every pass reads: valid UTF-8 with JSON's escapes of ASCII decoded,
// private keys masked (their armour would be taken for other things).
std::string prepared(std::string text)
{
  return mask_private_keys(decode_json_escapes(util::decode_utf8_lossy(std::move(text))));
}

} // namespace

std::string mask_credential_values(std::string text)
{
  return mask_by_shape(mask_named_values(prepared(std::move(text))));
}

std::string mask_credentials(std::string text)
{
  // Named values first: a name taken for a token ("Bearer NAME: v") or for
  // the token after a marker would leave its value bare.
  std::string masked = mask_by_shape(mask_named_values(prepared(std::move(text))));
  masked = mask_bearer_tokens(mask_access_key_ids(std::move(masked)));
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

namespace {

void mask_outside_json(OutsideJson& value)
{
  const std::string before = value.kind == OutsideJson::Kind::number ? value.text : std::string();
  mask_in_place(value.text);
  if (value.kind == OutsideJson::Kind::number && value.text != before) {
    value.kind = OutsideJson::Kind::string;
  }
  for (std::string& name : value.names) {
    mask_in_place(name);
  }
  for (OutsideJson& element : value.elements) {
    mask_outside_json(element);
  }
}

} // namespace

void mask_finding(AuthorizationFinding& finding)
{
  mask_in_place(finding.action);
  mask_in_place(finding.resource);
  mask_in_place(finding.policy);
  mask_in_place(finding.attached_to);
  mask_in_place(finding.grant_id);
  for (OutsideJson& statement : finding.evaluated_statements) {
    mask_outside_json(statement);
  }
  for (std::vector<std::string>* list : {&finding.missing_context, &finding.matched_statements,
                                         &finding.request_context, &finding.statement_ids, &finding.checks}) {
    for (std::string& item : *list) {
      mask_in_place(item);
    }
  }
}

} // namespace model
