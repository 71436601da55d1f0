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
