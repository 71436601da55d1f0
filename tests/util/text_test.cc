#include "util/text.h"

#include <gtest/gtest.h>

TEST(DecodeUtf8Lossy, ReplacesInvalidSequences)
{
  struct Case
  {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
    {"plain", "plain"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},
    {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
    {"\xC3", "\xEF\xBF\xBD"},
    {"\xE2\x82", "\xEF\xBF\xBD"},
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {std::string("a\0b", 3), std::string("a\0b", 3)},
    // Past a long ASCII run, and around valid four-byte sequences.
    {"0123456789abcdef\x80", "0123456789abcdef\xEF\xBF\xBD"},
    {"\xF0\x9F\x98\x80\xF0\x9F\x98", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
    {"\xF0\x9F\x98" "a", "\xEF\xBF\xBD" "a"},
    // Overlong forms and code points past U+10FFFF: each byte is an error.
    {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(util::decode_utf8_lossy(c.input), c.expected);
  }
}

TEST(TrimUnicode, TrimsUnicodeWhiteSpaceOnly)
{
  EXPECT_EQ(util::trim_unicode("\xC2\xA0 \tx y\n\xE3\x80\x80"), "x y");
  EXPECT_EQ(util::trim_unicode(" \n "), "");
  EXPECT_EQ(util::trim_unicode("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(LowerForPhraseSearch, KeepsWhatAsciiPhrasesCanMatch)
{
  // The Kelvin sign lowers to an ASCII k; other non-ASCII letters cannot be
  // part of an ASCII phrase.
  EXPECT_EQ(util::lower_for_phrase_search("\xE2\x84\xAAMS \xC3\x89t\xC3\xA9 Key"), "kms \xFFt\xFF key");
}
