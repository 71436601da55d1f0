#include "util/regex.h"

#include <gtest/gtest.h>

using util::contains_any_ascii_caseless;
using util::Regex;

TEST(ContainsAnyAsciiCaseless, FindsNeedlesAtEveryOffset)
{
  // The scan looks at sixteen start positions at a time: a needle at any
  // offset, up to the very end of the text, counts.
  for (std::size_t offset = 0; offset < 40; ++offset) {
    std::string text(40, 'x');
    text.replace(offset, 7, "PeRfOrM");
    text.resize(offset + 7);
    SCOPED_TRACE(offset);
    EXPECT_TRUE(contains_any_ascii_caseless(text, {"nothing here", "perform"}));
    text.back() = 'x';
    EXPECT_FALSE(contains_any_ascii_caseless(text, {"nothing here", "perform"}));
  }
  // Letters match in either case; other bytes only exactly.
  EXPECT_TRUE(contains_any_ascii_caseless("AN ERROR OCCURRED (X)", {"an error occurred ("}));
  EXPECT_FALSE(contains_any_ascii_caseless("an error occurred \x08", {"an error occurred ("}));
  EXPECT_FALSE(contains_any_ascii_caseless("arn\x1A" "aws", {"arn:aws"}));
  EXPECT_FALSE(contains_any_ascii_caseless("", {"perform"}));
}

TEST(Regex, NeedlesOnlySkipTextsThatCannotMatch)
{
  const Regex pattern("(?i)when calling the ([A-Za-z0-9]+) operation", {"when calling the "});
  EXPECT_EQ(pattern.capture("An error occurred (AccessDenied) when calling the GetObject operation: Access Denied"),
            "GetObject");
  EXPECT_EQ(pattern.capture("WHEN CALLING THE ListBuckets OPERATION"), "ListBuckets");
  EXPECT_FALSE(pattern.capture("when calling GetObject"));
  const auto match = pattern.find("x when calling the A operation when calling the B operation", 10);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->begin, 31u);
}
