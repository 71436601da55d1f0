#include "runner/wrapped_command.h"

#include "runner/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>

using runner::CaptureStdout;
using runner::WrappedRun;

namespace {

std::vector<std::string> sh(const std::string& script)
{
  return {"/bin/sh", "-c", script};
}

class WrappedCommand : public ::testing::Test
{
protected:
  void SetUp() override { runner_test::ignore_sigpipe(); }

  // Captures go to a directory of this test, which must stay empty.
  runner_test::TempDir m_tmp;
  runner_test::ScopedEnv m_tmpdir{"TMPDIR", m_tmp.path().string()};
};

} // namespace

TEST_F(WrappedCommand, ReportsExitStatusesAndSignalDeaths)
{
  struct Case
  {
    std::string script;
    int exit_code;
  };
  const Case cases[] = {
    {"exit 0", 0},
    {"exit 3", 3},
    {"exit 255", 255},
    {"kill -TERM $$", 128 + SIGTERM},
    {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    util::Result<WrappedRun> run = runner::run_wrapped_command(sh(c.script), CaptureStdout::yes);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, c.exit_code);
  }
}

TEST_F(WrappedCommand, CapturesBothStreamsAndKeepsTheLastMebibyteOfStderr)
{
  const std::size_t mib = 1024 * 1024;
  struct Case
  {
    std::string script;
    std::string out;
    std::string err;
    std::string tail;
    bool truncated;
  };
  const Case cases[] = {
    {"", "", "", "", false},
    {"printf out; printf err >&2; printf 2 >&2", "out", "err2", "err2", false},
    {"printf A >&2; head -c 1048575 /dev/zero >&2",
     "",
     "A" + std::string(mib - 1, '\0'),
     "A" + std::string(mib - 1, '\0'),
     false},
    {"printf AB >&2; head -c 1048575 /dev/zero >&2",
     "",
     "AB" + std::string(mib - 1, '\0'),
     "B" + std::string(mib - 1, '\0'),
     true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    util::Result<WrappedRun> run = runner::run_wrapped_command(sh(c.script), CaptureStdout::yes);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_TRUE(run->stdout_capture.has_value());
    EXPECT_TRUE(runner_test::replayed(*run->stdout_capture) == c.out);
    EXPECT_TRUE(runner_test::replayed(run->stderr_capture) == c.err);
    EXPECT_TRUE(run->stderr_tail == c.tail);
    EXPECT_EQ(run->stderr_tail_truncated, c.truncated);
    EXPECT_FALSE(run->stdout_capture->overflowed());
    EXPECT_FALSE(run->stderr_capture.overflowed());
  }
}

TEST_F(WrappedCommand, AddsToTheInheritedEnvironment)
{
  runner_test::ScopedEnv inherited("DENISCOPE_TEST_INHERITED", "kept");
  util::Result<WrappedRun> run = runner::run_wrapped_command(
    sh("echo \"$DENISCOPE_TEST_INHERITED $AWS_CSM_ENABLED $AWS_CSM_PORT\""), CaptureStdout::yes, runner::ShowStderr::held,
    {"AWS_CSM_ENABLED=true", "AWS_CSM_PORT=31000"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(runner_test::replayed(*run->stdout_capture), "kept true 31000\n");
}

TEST_F(WrappedCommand, CapturesStopAtTheirLimitsWhileTheTailKeepsTheEnd)
{
  const std::size_t mib = 1024 * 1024;
  util::Result<WrappedRun> run = runner::run_wrapped_command(
    sh("head -c 67108864 /dev/zero; printf x;"
       "head -c 8388608 /dev/zero | tr '\\0' a >&2; head -c 1048576 /dev/zero | tr '\\0' b >&2"),
    CaptureStdout::yes);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_TRUE(run->stdout_capture->overflowed());
  EXPECT_TRUE(runner_test::replayed(*run->stdout_capture) == std::string(64 * mib, '\0'));
  EXPECT_TRUE(run->stderr_capture.overflowed());
  EXPECT_TRUE(runner_test::replayed(run->stderr_capture) == std::string(8 * mib, 'a'));
  EXPECT_TRUE(run->stderr_tail == std::string(mib, 'b'));
  EXPECT_TRUE(run->stderr_tail_truncated);
}

TEST_F(WrappedCommand, StreamsStdoutWhileTheCommandRunsAndHoldsStderrBack)
{
  runner_test::TempDir dir;
  std::string out_path = dir.file("out");
  std::string err_path = dir.file("err");
  std::string marker = dir.file("marker");
  runner_test::write_file(out_path, "");
  runner_test::write_file(err_path, "");
  int out = ::open(out_path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(out, 0);
  int err = ::open(err_path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(err, 0);

  // The command writes to its standard error before its first line, then
  // waits until that line has been seen on this program's standard output;
  // a command that never sees it is released after 20 s. By then its
  // standard error must still be absent from this program's: the pause lets
  // a reader thread that passed it on live be caught too.
  bool seen_while_running = false;
  std::string stderr_while_running = "(not looked at)";
  std::thread watcher([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (runner_test::read_file(out_path) == "first\n") {
        seen_while_running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stderr_while_running = runner_test::read_file(err_path);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner_test::write_file(marker, "");
  });
  std::fflush(stdout);
  std::fflush(stderr);
  util::Result<WrappedRun> run = [&] {
    runner_test::ScopedRedirect redirect_out(STDOUT_FILENO, out);
    runner_test::ScopedRedirect redirect_err(STDERR_FILENO, err);
    return runner::run_wrapped_command(
      sh("echo hidden >&2; echo first; while [ ! -e '" + marker + "' ]; do sleep 0.01; done; echo second"),
      CaptureStdout::no);
  }();
  watcher.join();
  ::close(out);
  ::close(err);

  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(seen_while_running);
  EXPECT_EQ(stderr_while_running, "");
  // Replaying is the caller's business: the runner itself never writes there.
  EXPECT_EQ(runner_test::read_file(err_path), "");
  EXPECT_FALSE(run->stdout_capture.has_value());
  EXPECT_EQ(runner_test::read_file(out_path), "first\nsecond\n");
  EXPECT_EQ(run->stderr_tail, "hidden\n");
  EXPECT_EQ(runner_test::replayed(run->stderr_capture), "hidden\n");
}

TEST_F(WrappedCommand, WaitsForTheCommandAndForPipesItsChildrenHold)
{
  struct Case
  {
    std::string script;
    std::string tail;
  };
  const Case cases[] = {
    {"exec >&-; sleep 0.2; echo done >&2", "done\n"},
    {"(sleep 0.3; echo late >&2) & echo early >&2", "early\nlate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    util::Result<WrappedRun> run = runner::run_wrapped_command(sh(c.script), CaptureStdout::yes);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->stderr_tail, c.tail);
  }
}

TEST_F(WrappedCommand, InheritsStandardInput)
{
  std::string input = m_tmp.file("input");
  runner_test::write_file(input, "from stdin");
  int in = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ::unlink(input.c_str());
  util::Result<WrappedRun> run = [&] {
    runner_test::ScopedRedirect redirect(STDIN_FILENO, in);
    return runner::run_wrapped_command({"cat"}, CaptureStdout::yes);
  }();
  ::close(in);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(runner_test::replayed(*run->stdout_capture), "from stdin");
}

TEST_F(WrappedCommand, CommandStartsWithDefaultSignalsAndAnEmptyMask)
{
  runner_test::ScopedSignal interrupt(SIGINT, SIG_DFL);
  runner_test::ScopedSignal quit(SIGQUIT, SIG_DFL);
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  util::Result<WrappedRun> run = runner::run_wrapped_command(
    sh("sed -n 's/^\\(SigBlk\\|SigIgn\\):\t//p' /proc/self/status"), CaptureStdout::yes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(run.ok()) << run.error();
  std::istringstream masks(runner_test::replayed(*run->stdout_capture));
  std::uint64_t blocked_mask = 1;
  std::uint64_t ignored_mask = 1;
  masks >> std::hex >> blocked_mask >> ignored_mask;
  EXPECT_EQ(blocked_mask, 0u);
  // Only the standard signals: the C library leaves its own reserved
  // real-time signals ignored in every child it spawns.
  EXPECT_EQ(ignored_mask & 0x7FFFFFFFu, 0u);
}

TEST_F(WrappedCommand, InterruptReachesTheCommandButNotThisProgram)
{
  runner_test::ScopedSignal interrupt(SIGINT, SIG_DFL);
  // The command interrupts this process as a terminal's Ctrl-C would, then itself.
  util::Result<WrappedRun> run =
    runner::run_wrapped_command(sh("kill -INT $PPID; kill -INT $$; sleep 5"), CaptureStdout::yes);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 128 + SIGINT);
  struct sigaction after = {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(WrappedCommand, ReportsProgramsThatCannotStart)
{
  std::string not_executable = m_tmp.file("not-executable");
  runner_test::write_file(not_executable, "#!/bin/sh\n");
  struct Case
  {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
    {"/nonexistent/program", "No such file or directory"},
    {"deniscope-test-no-such-program", "No such file or directory"},
    {not_executable, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    util::Result<WrappedRun> run = runner::run_wrapped_command({c.program, "arg"}, CaptureStdout::no);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), c.error);
  }
  ::unlink(not_executable.c_str());
  EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path()));
}

TEST_F(WrappedCommand, StartsNothingWhenACaptureFileCannotBeCreated)
{
  std::string marker = m_tmp.file("started");
  runner_test::ScopedEnv missing("TMPDIR", m_tmp.file("missing"));
  for (CaptureStdout capture : {CaptureStdout::no, CaptureStdout::yes}) {
    util::Result<WrappedRun> run = runner::run_wrapped_command({"touch", marker}, capture);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(),
              "could not create a capture file in " + m_tmp.file("missing") + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

TEST_F(WrappedCommand, LeavesNoCaptureFileInTheTemporaryDirectory)
{
  util::Result<WrappedRun> run = runner::run_wrapped_command(sh("ls -A \"$TMPDIR\""), CaptureStdout::yes);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(runner_test::replayed(*run->stdout_capture), "");
}

TEST_F(WrappedCommand, ItsOwnStdoutClosedByItsReaderEndsTheStreamButNotTheRun)
{
  // A pipe whose reader has gone: the command sees its own pipe close, as in
  // a plain pipeline, and the run goes on to its status.
  struct Case
  {
    std::string script;
    int exit_code;
  };
  const Case cases[] = {
    {"echo listing; echo err >&2; exit 4", 4},
    {"echo err >&2; exec yes", 128 + SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    std::fflush(stdout);
    util::Result<WrappedRun> run = [&] {
      runner_test::ScopedRedirect redirect(STDOUT_FILENO, ends[1]);
      return runner::run_wrapped_command(sh(c.script), CaptureStdout::no);
    }();
    ::close(ends[1]);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->stdout_reader_gone);
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_EQ(run->stderr_tail, "err\n");
  }
}

// A standard output that cannot be written (not for a reader that left) is
// no failure to run the command: the run says why, and the command keeps its
// status; one that writes on ends on SIGPIPE, as in a plain pipeline.
TEST_F(WrappedCommand, ItsOwnStdoutThatCannotBeWrittenIsNoFailureOfTheRun)
{
  struct Case
  {
    const char* device;
    int flags;
    const char* error;
  };
  // Open for reading only, every write fails; /dev/full is a full disk.
  const Case cases[] = {{"/dev/null", O_RDONLY, "Bad file descriptor"},
                        {"/dev/full", O_WRONLY, "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    for (const auto& [script, status] : {std::pair{"echo listing; exit 3", 3}, std::pair{"exec yes", 128 + SIGPIPE}}) {
      int unwritable = ::open(c.device, c.flags);
      ASSERT_GE(unwritable, 0);
      std::fflush(stdout);
      util::Result<WrappedRun> run = [&] {
        runner_test::ScopedRedirect redirect(STDOUT_FILENO, unwritable);
        return runner::run_wrapped_command(sh(script), CaptureStdout::no);
      }();
      ::close(unwritable);
      ASSERT_TRUE(run.ok()) << run.error();
      EXPECT_EQ(run->exit_code, status) << script;
      EXPECT_EQ(run->stdout_write_error, c.error);
      EXPECT_FALSE(run->stdout_reader_gone);
    }
  }
}

TEST_F(WrappedCommand, PassesTerminationSignalsOnToTheCommandAndWaitsForIt)
{
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::string started = m_tmp.file("started");
    std::filesystem::remove(started);
    // Signals this process once the command runs, as a user's kill would.
    std::thread sender([&] {
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(::getpid(), signal_number);
    });
    auto start = std::chrono::steady_clock::now();
    util::Result<WrappedRun> run = runner::run_wrapped_command(
      sh("echo boom >&2; : > '" + started + "'; exec sleep 30"), CaptureStdout::yes);
    auto elapsed = std::chrono::steady_clock::now() - start;
    sender.join();
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 128 + signal_number);
    EXPECT_EQ(run->stderr_tail, "boom\n");
    // Only a hang detector: the command sleeps for 30 seconds.
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    struct sigaction after = {};
    ::sigaction(signal_number, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
  }

  // A signal the command sends this program is not sent back to it.
  util::Result<WrappedRun> run =
    runner::run_wrapped_command(sh("kill -TERM $PPID; sleep 0.3; exit 7"), CaptureStdout::yes);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 7);
}

TEST_F(WrappedCommand, StreamsStderrLiveWhenShownAndKeepsBothTails)
{
  runner_test::TempDir dir;
  const std::string out_path = dir.file("out");
  const std::string err_path = dir.file("err");
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  // Standard error appears while the command runs: it waits for its own
  // line there before it ends (released after 20 s).
  util::Result<WrappedRun> run = [&] {
    runner_test::ScopedRedirect redirect_out(STDOUT_FILENO, out);
    runner_test::ScopedRedirect redirect_err(STDERR_FILENO, err);
    return runner::run_wrapped_command(
      sh("echo listing; echo 'print(e)'; echo seen >&2; i=0; while [ $i -lt 2000 ] && ! grep -q seen '" + err_path +
         "'; do sleep 0.01; i=$((i + 1)); done; [ $i -lt 2000 ]"),
      CaptureStdout::no, runner::ShowStderr::live);
  }();
  ::close(out);
  ::close(err);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 0) << "standard error was not seen while the command ran";
  EXPECT_EQ(runner_test::read_file(err_path), "seen\n");
  EXPECT_EQ(runner_test::read_file(out_path), "listing\nprint(e)\n");
  EXPECT_EQ(run->stderr_tail, "seen\n");
  EXPECT_EQ(run->stdout_tail, "listing\nprint(e)\n");
  EXPECT_FALSE(run->output_left_behind);
  // Still captured, for a replay of the caller's choosing.
  EXPECT_EQ(runner_test::replayed(run->stderr_capture), "seen\n");
}

TEST_F(WrappedCommand, EndsSoonAfterTheCommandWhenABackgroundProcessHoldsThePipes)
{
  const std::string pid_file = m_tmp.file("background");
  const auto start = std::chrono::steady_clock::now();
  util::Result<WrappedRun> run = runner::run_wrapped_command(
    sh("exec 3>&-; sleep 30 & echo $! >'" + pid_file + "'; echo before >&2; exit 2"), CaptureStdout::yes);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string pid = runner_test::read_file(pid_file);
  if (!pid.empty()) {
    ::kill(std::stoi(pid), SIGTERM);
  }
  ::unlink(pid_file.c_str());
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 2);
  EXPECT_EQ(run->stderr_tail, "before\n");
  EXPECT_TRUE(run->output_left_behind);
  // The grace time and no more (a hang detector, not a timing test).
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}
