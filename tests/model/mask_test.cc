#include "model/mask.h"

#include <gtest/gtest.h>

using model::mask_credentials;

TEST(MaskCredentials, MasksEachCredentialForm)
{
  const std::pair<std::string, std::string> cases[] = {
    {"key AKIAIOSFODNN7EXAMPLE used", "key [REDACTED_ACCESS_KEY] used"},
    {"(ASIAY34FZKBOKMUTVV7A)", "([REDACTED_ACCESS_KEY])"},
    {"akiaiosfodnn7example", "akiaiosfodnn7example"},
    // Word boundaries are Unicode-aware: a letter or digit next to the key keeps it whole.
    {"xAKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE"},
    {"AKIAIOSFODNN7EXAMPLE1", "AKIAIOSFODNN7EXAMPLE1"},
    {"\xC3\xA9" "AKIAIOSFODNN7EXAMPLE", "\xC3\xA9" "AKIAIOSFODNN7EXAMPLE"},
    {"xAKIAIOSFODNN7EXAMPLE AKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE [REDACTED_ACCESS_KEY]"},
    {"Authorization: Bearer eyJhbGciOi.abc-def", "[REDACTED_CREDENTIAL] [REDACTED]"},
    {"header bEaReR abc.def/ghi= rest", "header Bearer [REDACTED] rest"},
    {"aws_secret_access_key = \"wJalrXUtnFEMI/K7MDENG\" next", "[REDACTED_CREDENTIAL]\" next"},
    {"{\"SessionToken\": \"FwoGZXIvYXdzEJr\", \"x\": 1}", "{\"[REDACTED_CREDENTIAL]\", \"x\": 1}"},
    {"authorization:abc", "[REDACTED_CREDENTIAL]"},
    {"X-Amz-Security-Token=IQoJb3JpZ2luX2Vj&x", "[REDACTED_CREDENTIAL]"},
    {"no authorization here", "no authorization here"},
    // Case folding reaches beyond ASCII: U+017F LONG S and U+212A KELVIN SIGN.
    {"\xC5\xBF" "ecretacce" "\xC5\xBF" "\xC5\xBF" "\xE2\x84\xAA" "ey=abc", "[REDACTED_CREDENTIAL]"},
    {"\xC5\xBF" "e" "\xC5\xBF" "\xC5\xBF" "iontoken: abc", "[REDACTED_CREDENTIAL]"},
    {"\xC5\xBF" "ecuritytoken=abc", "[REDACTED_CREDENTIAL]"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
  }
}

TEST(MaskCredentials, MasksEncodedAuthorizationMessages)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Encoded authorization failure message: AbC123-_= more text",
     "Encoded authorization failure message: [REDACTED] more text"},
    {"Encoded authorization failure message: a b. Encoded authorization failure message: c",
     "Encoded authorization failure message: [REDACTED] b. Encoded authorization failure message: [REDACTED]"},
    {"x encoded authorization failure message:", "x encoded authorization failure message:[REDACTED]"},
    {"x encoded authorization failure message:  \n", "x encoded authorization failure message:  \n[REDACTED]"},
    {"encoded authorization failure message:\ntoken next", "encoded authorization failure message:\n[REDACTED] next"},
    {"ENCODED AUTHORIZATION FAILURE MESSAGE: token", "ENCODED AUTHORIZATION FAILURE MESSAGE: token"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
  }
}

TEST(MaskCredentials, NeutralisesControlCharactersAndInvalidUtf8)
{
  EXPECT_EQ(mask_credentials("a\rb\x1B[31mc\td\ne"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[31mc\td\ne");
  EXPECT_EQ(mask_credentials(std::string("a\0b\x7F\xC2\x85", 6)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(mask_credentials("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
  // U+201F ends in 9F but is not a control character; U+009F is.
  EXPECT_EQ(mask_credentials("\xE2\x80\x9F\xC2\x9F\x01"), "\xE2\x80\x9F\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(MaskCredentials, StaysFastOnLongAdversarialText)
{
  // Megabytes of near-misses finish (no time bound here: a hang would stop the suite).
  std::string text;
  while (text.size() < (4u << 20)) {
    text += "xAKIAAAAAAAAAAAAAAAAAAAAAA authorization=v ";
  }
  const std::string masked = mask_credentials(text);
  EXPECT_EQ(masked.find("authorization="), std::string::npos);
}
