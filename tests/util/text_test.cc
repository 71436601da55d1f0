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

TEST(SingleLine, EscapesWhatCouldBreakOrReorderALine)
{
  struct Case
  {
    std::string input;
    std::string single;
    std::string keeping_lines;
  };
  const Case cases[] = {
    {"arn:aws:s3:::bucket/caf\xC3\xA9 report.csv", "arn:aws:s3:::bucket/caf\xC3\xA9 report.csv",
     "arn:aws:s3:::bucket/caf\xC3\xA9 report.csv"},
    {"x\n  + ALLOWED  iam:*", "x\\n  + ALLOWED  iam:*", "x\n  + ALLOWED  iam:*"},
    {"a\r\tb", "a\\r\\tb", "a\\r\tb"},
    {std::string("nul\0bel\x07" "del\x7F", 12), "nul\\u0000bel\\u0007del\\u007F", "nul\\u0000bel\\u0007del\\u007F"},
    // U+0085 (next line), U+2028 (line separator), U+202E (right-to-left override).
    {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xAE" "d", "a\\u0085b\\u2028c\\u202Ed", "a\\u0085b\\u2028c\\u202Ed"},
    // Zero-width space and joiner, the isolates, the byte order mark, a tag.
    {"\xE2\x80\x8B\xE2\x80\x8D\xE2\x81\xA6\xE2\x81\xA9\xEF\xBB\xBF\xF3\xA0\x80\x81",
     "\\u200B\\u200D\\u2066\\u2069\\uFEFF\\U000E0001", "\\u200B\\u200D\\u2066\\u2069\\uFEFF\\U000E0001"},
    {"bad\xFF\xC3", "bad\\xFF\\xC3", "bad\\xFF\\xC3"},
    // A backslash stays: only what the text holds is escaped.
    {"C:\\n", "C:\\n", "C:\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(util::single_line(c.input), c.single);
    EXPECT_EQ(util::escape_hidden(c.input), c.keeping_lines);
    EXPECT_EQ(util::has_hidden_characters(c.input), c.input != c.single);
  }
}
