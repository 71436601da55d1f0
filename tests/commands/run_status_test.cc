#include "commands/run.h"

#include <gtest/gtest.h>

TEST(RunExitStatus, ClampsTheWrappedStatus)
{
  const std::pair<std::int64_t, int> cases[] = {
    {1, 1}, {2, 2}, {254, 254}, {255, 255}, {300, 255}, {-1, 1}, {-1073741819, 1}, {0, 1},
  };
  for (const auto& [wrapped, expected] : cases) {
    SCOPED_TRACE(wrapped);
    EXPECT_EQ(commands::exit_status_for(wrapped), expected);
  }
}
