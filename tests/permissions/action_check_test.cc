#include "permissions/action_check.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

TEST(ClosestActionNames, FewestEditsWithinAThirdOfTheName)
{
  ServiceReference s3;
  s3.Name = "s3";
  for (const char* name : {"DeleteObject", "GetBucketPolicy", "GetObject", "ListAllMyBuckets", "ListBucket", "PutObject"}) {
    s3.Actions.push_back({name, {}});
  }
  struct Case
  {
    std::string typed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"GetObjekt", {"GetObject"}},
      {"GetObejct", {"GetObject"}},             // two letters swapped: one edit
      {"getobjects", {"GetObject"}},            // letter case is no edit
      {"ListBuckets", {"ListBucket"}},          // the nearest hides the next nearest
      {"XxtObject", {"GetObject", "PutObject"}}, // ties in byte order
      {"Zzzzzzzz", {}},
      {"Get", {}},
      {std::string(200, 'a'), {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    EXPECT_EQ(closest_action_names(c.typed, s3), c.expected);
  }
}

TEST(ClosestActionNames, AtMostThree)
{
  ServiceReference service;
  for (const char* name : {"GetA", "GetB", "GetC", "GetD"}) {
    service.Actions.push_back({name, {}});
  }
  EXPECT_EQ(closest_action_names("GetX", service), (std::vector<std::string>{"GetA", "GetB", "GetC"}));
}

} // namespace
} // namespace permissions
