#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

using util::JsonBudget;
using util::read_bounded_json;

TEST(ReadBoundedJson, ReadsWhatFitsTheBudgetLikeTheFullReader)
{
  const std::string documents[] = {
    R"({"Error": {"Code": "AccessDenied", "Message": "x"}, "n": [1, -2, 3.5, true, null, "\u00e9"]})",
    "  [ ]  ",
    "\"text\"",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_bounded_json(text), nlohmann::json::parse(text));
  }
  for (const char* bad : {"", "{", "[1,]", "{} {}", "{\"a\":1", "nul"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(read_bounded_json(bad).is_discarded());
  }
}

TEST(ReadBoundedJson, StopsAtTheBudget)
{
  // Three values: the array and two numbers; a member's name counts too.
  EXPECT_FALSE(read_bounded_json("[1,2]", JsonBudget{3, 8}).is_discarded());
  EXPECT_TRUE(read_bounded_json("[1,2,3]", JsonBudget{3, 8}).is_discarded());
  EXPECT_TRUE(read_bounded_json(R"({"a":1})", JsonBudget{2, 8}).is_discarded());
  EXPECT_FALSE(read_bounded_json("[[[]]]", JsonBudget{10, 3}).is_discarded());
  EXPECT_TRUE(read_bounded_json("[[[[]]]]", JsonBudget{10, 3}).is_discarded());
}

TEST(ReadBoundedJson, EightMebibytesOfTinyValuesAreRefused)
{
  constexpr std::size_t size = 8u << 20;
  const std::string pieces[] = {"{},", "1,", "\"a\",", "[", "{\"a\":"};
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    std::string text = "[";
    while (text.size() + piece.size() < size) {
      text += piece;
    }
    // Refused at the budget, long before the end (scripts/bench times it).
    EXPECT_TRUE(read_bounded_json(text).is_discarded());
  }
}
