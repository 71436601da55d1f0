// Credential masking of any text: planted credentials never survive, no
// control character but line feed and tab is left, valid UTF-8 stays valid.
#include "fuzz_support.h"
#include "model/mask.h"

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
  return 0;
}
