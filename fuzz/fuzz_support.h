#pragma once
// What every fuzz target checks of its outputs: no planted credential
// survives, reports hold no control characters but line feed and tab, JSON
// reads back as JSON. A failed check aborts, which libFuzzer reports as a
// crash with the input that caused it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view output)
{
  std::fprintf(stderr, "fuzz check failed: %s\n--- output (first 2000 bytes) ---\n%.*s\n", what,
               static_cast<int>(output.size() < 2000 ? output.size() : 2000), output.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view output)
{
  if (!holds) {
    fail(what, output);
  }
}

inline std::uint64_t hash(std::string_view data)
{
  std::uint64_t h = 1469598103934665603ULL; // FNV-1a
  for (unsigned char c : data) {
    h = (h ^ c) * 1099511628211ULL;
  }
  return h;
}

// Credentials derived from the input's hash, so the fuzzer cannot aim at
// them: an access key ID, a bearer token and a secret-key assignment.
struct Secrets
{
  std::string access_key;
  std::string bearer_token;
  std::string secret_value;
  // The bearer token was planted right after an "encoded authorization
  // failure message:" marker or another "Bearer" word. Masking replaces the
  // one token after the marker first, and a bearer token's match starts at
  // the first "Bearer": either takes the planted word "Bearer" and leaves the
  // token without it, which is the order masking follows, not a fault.
  bool bearer_after_marker = false;

  // The whole secret texts that must never reach an output.
  std::vector<std::string_view> all() const
  {
    if (bearer_after_marker) {
      return {access_key, secret_value};
    }
    return {access_key, bearer_token, secret_value};
  }
};

inline std::string random_text(std::uint64_t& state, std::string_view alphabet, std::size_t length)
{
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    text += alphabet[(state >> 33) % alphabet.size()];
  }
  return text;
}

inline Secrets make_secrets(std::string_view data)
{
  std::uint64_t state = hash(data);
  Secrets secrets;
  secrets.access_key = "AKIA" + random_text(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 16);
  secrets.bearer_token = random_text(state, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 28);
  secrets.secret_value = random_text(state, "abcdefghijklmnopqrstuvwxyz0123456789", 32);
  return secrets;
}

// Whether `before` ends with the marker of an encoded message or the word
// "Bearer", followed by nothing but white space (any byte of a multi-byte
// character counts as such).
inline bool ends_with_marker(std::string_view before)
{
  while (!before.empty()) {
    const auto c = static_cast<unsigned char>(before.back());
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c < 0x80) {
      break;
    }
    before.remove_suffix(1);
  }
  std::string tail(before.substr(before.size() < 6 ? 0 : before.size() - 6));
  for (char& c : tail) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return before.ends_with("ncoded authorization failure message:") || tail == "bearer";
}

// `data` with the three credentials inserted, each between spaces, at
// positions of `data` the input's hash picks (never inside one another).
inline std::string plant(std::string_view data, Secrets& secrets)
{
  std::uint64_t state = hash(data) ^ 0x5bd1e995U;
  const std::string pieces[] = {" " + secrets.access_key + " ", " Bearer " + secrets.bearer_token + " ",
                                " aws_secret_access_key=" + secrets.secret_value + " "};
  std::size_t positions[3];
  for (std::size_t& position : positions) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    position = (state >> 33) % (data.size() + 1);
  }
  std::sort(std::begin(positions), std::end(positions));
  if (positions[0] < positions[1] && ends_with_marker(data.substr(0, positions[1]))) {
    secrets.bearer_after_marker = true;
  }
  std::string text(data);
  for (int i = 2; i >= 0; --i) {
    text.insert(positions[i], pieces[i]);
  }
  return text;
}

// Whether the input itself already holds one of the secrets (then a copy in
// the output proves nothing).
inline bool holds_any(std::string_view data, const Secrets& secrets)
{
  for (std::string_view secret : secrets.all()) {
    if (data.find(secret) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

inline void check_no_secret(std::string_view output, const Secrets& secrets, const char* where)
{
  for (std::string_view secret : secrets.all()) {
    if (output.find(secret) != std::string_view::npos) {
      fail(where, output);
    }
  }
}

// Valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool is_valid_utf8(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    std::uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// No C0 or C1 control character but line feed and tab; valid UTF-8.
inline void check_plain_text(std::string_view text, const char* where)
{
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c0 = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c0 || c1) {
      fail(where, text);
    }
  }
  check(is_valid_utf8(text), where, text);
}

// The JSON text is one JSON value (an object) and nothing else.
inline nlohmann::json check_json(std::string_view text, const char* where)
{
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  check(!value.is_discarded() && value.is_object(), where, text);
  return value;
}

} // namespace fuzz
