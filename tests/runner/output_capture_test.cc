#include "runner/output_capture.h"

#include "runner/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

TEST(OutputCapture, KeepsTheFirstBytesUpToItsLimit)
{
  struct Case
  {
    std::vector<std::string> writes;
    std::string kept;
    bool overflowed;
  };
  const Case cases[] = {
    {{}, "", false},
    {{"0123456789"}, "0123456789", false},
    {{"01234", "56789"}, "0123456789", false},
    {{"0123456789", ""}, "0123456789", false},
    {{"0123456789A"}, "0123456789", true},
    {{"0123", "456789AB", "CD"}, "0123456789", true},
    {{"0123456789", "A"}, "0123456789", true},
  };
  runner_test::TempDir tmp;
  runner_test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.writes));
    util::Result<runner::OutputCapture> capture = runner::OutputCapture::create(10);
    ASSERT_TRUE(capture.ok()) << capture.error();
    {
      std::unique_ptr<runner::Sink> writer = capture->writer();
      for (const std::string& bytes : c.writes) {
        ASSERT_TRUE(writer->write(bytes).ok());
      }
    }
    EXPECT_EQ(capture->overflowed(), c.overflowed);
    EXPECT_EQ(runner_test::replayed(*capture), c.kept);
    // A second replay starts from the beginning again.
    EXPECT_EQ(runner_test::replayed(*capture), c.kept);
  }
}

TEST(OutputCapture, LeavesNoFileInTheTemporaryDirectory)
{
  runner_test::TempDir tmp;
  runner_test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  util::Result<runner::OutputCapture> capture = runner::OutputCapture::create(1024);
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  ASSERT_TRUE(capture->writer()->write("still readable").ok());
  EXPECT_EQ(runner_test::replayed(*capture), "still readable");
}

TEST(OutputCapture, FailsWithoutAUsableTemporaryDirectory)
{
  runner_test::TempDir tmp;
  runner_test::ScopedEnv tmpdir("TMPDIR", tmp.file("missing"));
  util::Result<runner::OutputCapture> capture = runner::OutputCapture::create(1024);
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error(),
            "could not create a capture file in " + tmp.file("missing") + ": No such file or directory");
}

TEST(OutputCapture, ReplayToAClosedStreamCountsAsDoneButAPipeErrorDoesNot)
{
  runner_test::ignore_sigpipe();
  util::Result<runner::OutputCapture> capture = runner::OutputCapture::create(1024);
  ASSERT_TRUE(capture.ok()) << capture.error();
  ASSERT_TRUE(capture->writer()->write("text").ok());

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* closed = ::fdopen(ends[1], "w");
  ASSERT_NE(closed, nullptr);
  ::close(ends[1]);
  EXPECT_TRUE(capture->replay_to(closed).ok());
  std::fclose(closed);

  // A pipe without a reader: the write error is returned.
  ::close(ends[0]);
  int broken_ends[2];
  ASSERT_EQ(::pipe(broken_ends), 0);
  std::FILE* orphaned = ::fdopen(broken_ends[1], "w");
  ASSERT_NE(orphaned, nullptr);
  ::close(broken_ends[0]);
  util::Status replayed = capture->replay_to(orphaned);
  ASSERT_FALSE(replayed.ok());
  EXPECT_EQ(replayed.error(), "Broken pipe");
  std::fclose(orphaned);
}
