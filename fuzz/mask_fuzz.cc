// Credential masking of any text: planted credentials never survive, no
// control character but line feed and tab is left, valid UTF-8 stays valid.
#include "fuzz_support.h"
#include "model/mask.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::Secrets secrets = fuzz::make_secrets(input);

  const std::string masked = model::mask_credentials(std::string(input));
  const std::string planted = model::mask_credentials(fuzz::plant(input, secrets));
  if (!fuzz::holds_any(input, secrets)) {
    fuzz::check_no_secret(planted, secrets, "a planted credential survived masking");
    // A name and its value at a place the hash picks: whatever comes before
    // it ("Bearer", a marker, another name) must not take the name and leave
    // the value bare.
    const std::size_t at = fuzz::hash(input) % (input.size() + 1);
    for (std::string_view name : {" X-Amz-Security-Token: ", " aws_session_token = ", "\nSessionToken | "}) {
      const std::string named = std::string(input.substr(0, at)) + std::string(name) + secrets.secret_value + " " +
                                std::string(input.substr(at));
      const std::string masked_named = model::mask_credentials(named);
      if (masked_named.find(secrets.secret_value) != std::string::npos) {
        fuzz::fail("a named value survived masking", masked_named);
      }
    }
  }
  for (const std::string* out : {&masked, &planted}) {
    for (std::size_t i = 0; i < out->size(); ++i) {
      const auto c = static_cast<unsigned char>((*out)[i]);
      const bool c1 = c == 0xC2 && i + 1 < out->size() && static_cast<unsigned char>((*out)[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>((*out)[i + 1]) <= 0x9F;
      fuzz::check(!((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1),
                  "masked text holds a control character", *out);
    }
  }
  if (fuzz::is_valid_utf8(input)) {
    fuzz::check(fuzz::is_valid_utf8(masked), "masking broke valid UTF-8", masked);
  }

  // UTF-16: any input decoded is valid UTF-8, and the planted text saved as
  // UTF-16 (as PowerShell does) keeps none of its secrets once decoded.
  const std::string decoded = util::decode_utf16_if_any(std::string(input));
  if (decoded != input) {
    fuzz::check(fuzz::is_valid_utf8(decoded), "UTF-16 decoded to invalid UTF-8", decoded);
  }
  // Planted between bytes, a piece may split a character: only valid UTF-8 is saved.
  const std::string text = fuzz::plant(input, secrets);
  if (!fuzz::holds_any(input, secrets) && fuzz::is_valid_utf8(text)) {
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
      for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
      i += length;
      const auto unit = [&](std::uint32_t u) {
        utf16 += static_cast<char>(u & 0xFF);
        utf16 += static_cast<char>(u >> 8);
      };
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
    }
    const std::string masked_utf16 = model::mask_credentials(util::decode_utf16_if_any(utf16));
    fuzz::check_no_secret(masked_utf16, secrets, "a planted credential survived masking of UTF-16");
  }
  return 0;
}
