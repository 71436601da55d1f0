#include "runner/child_process.h"

#include "runner/fd.h"
#include "runner/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The children that must not outlive this program: started through their
// guardian, as the program's own AWS CLI calls are.
runner::SpawnOptions guarded(int output)
{
  runner::SpawnOptions options;
  options.standard_input = runner::StandardInput::null_device;
  options.standard_output = output;
  options.standard_error = output;
  options.process_group = runner::ProcessGroup::own;
  options.dies_with_this_program = true;
  return options;
}

// Runs a guarded child to its end: its status, or its start error, and what it printed.
struct Ended
{
  util::Result<int> status = util::fail("not run");
  std::string output;
};

Ended run_guarded(const std::vector<std::string>& words)
{
  util::Result<runner::Pipe> pipe = runner::make_pipe();
  EXPECT_TRUE(pipe.ok());
  util::Result<runner::ChildProcess> child = runner::spawn_process(words, guarded(pipe->write.get()));
  pipe->write.reset();
  Ended ended;
  char buffer[4096];
  while (true) {
    util::Result<std::size_t> got = runner::read_some(pipe->read.get(), buffer, sizeof buffer);
    if (!got || *got == 0) {
      break;
    }
    ended.output.append(buffer, *got);
  }
  if (!child) {
    ended.status = util::fail(child.error(), child.os_error());
  } else {
    ended.status = child->wait();
  }
  return ended;
}

bool process_is_gone(pid_t pid)
{
  std::string stat = runner_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end_of_name = stat.rfind(')');
  return stat.empty() || (end_of_name != std::string::npos && stat.substr(end_of_name + 2, 1) == "Z");
}

} // namespace

// The guardian is invisible: the status is the program's, a program that
// cannot start fails as posix_spawn's would, and the program has only its
// three standard descriptors, none of this program's (not even one without
// close-on-exec, which a plain spawn would pass on).
TEST(GuardedChild, ReportsTheProgramsStatusAndStartErrorsAndHoldsNothingOfThisProgram)
{
  runner_test::TempDir dir;
  const std::string not_executable = dir.file("not-executable");
  runner_test::write_file(not_executable, "#!/bin/sh\n");
  struct Case
  {
    std::vector<std::string> words;
    std::string result; // the status, or the start error
  };
  const Case cases[] = {
      {{"sh", "-c", "exit 7"}, "7"},
      {{"sh", "-c", "kill -TERM $$"}, "143"},
      {{"sh", "-c", "kill -KILL $$"}, "137"},
      {{dir.file("missing")}, "No such file or directory"},
      {{"deniscope-no-such-program"}, "No such file or directory"},
      {{not_executable}, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 2 ? c.words[2] : ""));
    const Ended ended = run_guarded(c.words);
    EXPECT_EQ(ended.status ? std::to_string(*ended.status) : ended.status.error(), c.result);
  }

  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int inherited = ::fcntl(opened, F_DUPFD, 50); // without close-on-exec
  ::close(opened);
  ASSERT_GE(inherited, 50);
  // The shell's descriptors, by number, and the one it reads the listing through.
  const Ended listed = run_guarded({"sh", "-c", "cd /proc/$$/fd && echo *"});
  ::close(inherited);
  ASSERT_TRUE(listed.status.ok()) << listed.status.error();
  EXPECT_EQ(listed.output, "0 1 2 3\n");
}

// Killed with SIGKILL, this program cannot clean up: the guardian sees it go
// and kills the whole group, the program's helpers with it.
TEST(GuardedChild, TheGroupEndsWhenThisProgramIsKilled)
{
  runner_test::TempDir dir;
  const std::string started = dir.file("started");
  const std::string script = "sleep 60 & echo $! > '" + dir.file("helper") + "'; echo $$ > '" + started +
                             ".new'; mv '" + started + ".new' '" + started + "'; wait";
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // Stands for this program: starts the call and waits to be killed.
    util::Result<runner::ChildProcess> child = runner::spawn_process({"sh", "-c", script}, guarded(STDERR_FILENO));
    if (child) {
      ::pause();
    }
    ::_exit(1);
  }
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  ::kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);

  const pid_t call = std::stoi(runner_test::read_file(started));
  const pid_t helper = std::stoi(runner_test::read_file(dir.file("helper")));
  give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(process_is_gone(call) && process_is_gone(helper)) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(process_is_gone(call));
  EXPECT_TRUE(process_is_gone(helper));
}
