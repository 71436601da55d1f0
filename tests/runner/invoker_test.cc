#include "runner/invoker.h"

#include "runner/test_support.h"
#include "util/signal_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

using runner::AwsCliContext;
using runner::AwsCliOutput;

namespace {

const std::vector<std::string> identity_words = {"sts", "get-caller-identity", "--output", "json"};

// Runs a fake AWS CLI written into a directory of the test: it records its
// arguments, the variables the invoker sets and its standard input, then
// runs the scenario of each test.
class Invoker : public ::testing::Test
{
protected:
  void SetUp() override { runner_test::ignore_sigpipe(); }

  AwsCliContext fake_aws(const std::string& scenario)
  {
    std::string path = m_dir.file("aws");
    runner_test::write_file(path,
                            "#!/bin/sh\n"
                            "dir='" + m_dir.path().string() + "'\n"
                            "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
                            "for name in AWS_PAGER AWS_CLI_AUTO_PROMPT AWS_CLI_ERROR_FORMAT \\\n"
                            "    AWS_IGNORE_CONFIGURED_ENDPOINT_URLS AWS_EC2_METADATA_DISABLED AWS_CSM_ENABLED AWS_CSM_PORT; do\n"
                            "  eval \"printf '%s=[%s]\\n' $name \\\"\\${$name-unset}\\\"\"\n"
                            "done > \"$dir/env\"\n"
                            "printf 'stdin=[%s]\\n' \"$(cat)\" >> \"$dir/env\"\n" +
                              scenario + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    AwsCliContext context;
    context.executable = path;
    return context;
  }

  std::string recorded(const std::string& name) { return runner_test::read_file(m_dir.file(name)); }

  runner_test::TempDir m_dir;
  runner_test::ScopedEnv m_no_metadata{"AWS_EC2_METADATA_DISABLED", "true"};
};

bool process_is_gone(pid_t pid)
{
  std::string stat = runner_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end_of_name = stat.rfind(')');
  return stat.empty() || (end_of_name != std::string::npos && stat.substr(end_of_name + 2, 1) == "Z");
}

} // namespace

TEST_F(Invoker, PutsProfileAndRegionInFrontOfTheWords)
{
  struct Case
  {
    std::optional<std::string> profile;
    std::optional<std::string> region;
    std::string arguments;
  };
  const Case cases[] = {
    {"team one", "eu-west-1", "--profile\nteam one\n--region\neu-west-1\nsts\nget-caller-identity\n--output\njson\n"},
    {"", std::nullopt, "--profile\n\nsts\nget-caller-identity\n--output\njson\n"},
    {std::nullopt, "us-east-1", "--region\nus-east-1\nsts\nget-caller-identity\n--output\njson\n"},
    {std::nullopt, std::nullopt, "sts\nget-caller-identity\n--output\njson\n"},
  };
  AwsCliContext context = fake_aws("exit 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    context.profile = c.profile;
    context.region = c.region;
    util::Result<AwsCliOutput> output = runner::invoke_aws_cli(context, identity_words, 30);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(recorded("args"), c.arguments);
  }
}

TEST_F(Invoker, SetsItsEnvironmentAndGivesAnEmptyStandardInput)
{
  runner_test::ScopedEnv pager("AWS_PAGER", "less");
  runner_test::ScopedEnv prompt("AWS_CLI_AUTO_PROMPT", "on");
  runner_test::ScopedEnv endpoints("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "false");
  runner_test::ScopedEnv format("AWS_CLI_ERROR_FORMAT", std::nullopt);
  // A user's own client-side monitoring sees the command's calls, not these.
  runner_test::ScopedEnv monitoring("AWS_CSM_ENABLED", "true");
  runner_test::ScopedEnv monitoring_port("AWS_CSM_PORT", "31000");
  std::string input = m_dir.file("input");
  runner_test::write_file(input, "typed by the user");
  int in = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  util::Result<AwsCliOutput> output = [&] {
    runner_test::ScopedRedirect redirect(STDIN_FILENO, in);
    return runner::invoke_aws_cli(fake_aws("exit 0"), identity_words, 30);
  }();
  ::close(in);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(recorded("env"),
            "AWS_PAGER=[]\n"
            "AWS_CLI_AUTO_PROMPT=[off]\n"
            "AWS_CLI_ERROR_FORMAT=[json]\n"
            "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS=[true]\n"
            "AWS_EC2_METADATA_DISABLED=[true]\n"
            "AWS_CSM_ENABLED=[false]\n"
            "AWS_CSM_PORT=[31000]\n"
            "stdin=[]\n");
}

TEST_F(Invoker, ReturnsTheOutputAndExitStatusWithoutJudgingThem)
{
  struct Case
  {
    std::string scenario;
    std::string out;
    std::string err;
    bool success;
  };
  const Case cases[] = {
    {"printf '{\"Arn\": \"arn:aws:iam::111122223333:user/a\"}'", "{\"Arn\": \"arn:aws:iam::111122223333:user/a\"}", "", true},
    {"echo 'An error occurred (AccessDenied)' >&2; exit 255", "", "An error occurred (AccessDenied)\n", false},
    {"echo partial; exit 1", "partial\n", "", false},
    {"kill -TERM $$", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    util::Result<AwsCliOutput> output = runner::invoke_aws_cli(fake_aws(c.scenario), identity_words, 30);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->standard_output, c.out);
    EXPECT_EQ(output->standard_error, c.err);
    EXPECT_EQ(output->success, c.success);
    EXPECT_FALSE(output->truncated);
  }
}

TEST_F(Invoker, KeepsTheLastFourMebibytesOfEachStream)
{
  const std::size_t mib = 1024 * 1024;
  util::Result<AwsCliOutput> over = runner::invoke_aws_cli(
    fake_aws("head -c 1048576 /dev/zero | tr '\\0' a; head -c 4194304 /dev/zero | tr '\\0' b"),
    identity_words,
    60);
  ASSERT_TRUE(over.ok()) << over.error();
  EXPECT_TRUE(over->standard_output == std::string(4 * mib, 'b'));
  EXPECT_TRUE(over->truncated);
  EXPECT_TRUE(over->success);

  util::Result<AwsCliOutput> exact =
    runner::invoke_aws_cli(fake_aws("head -c 4194304 /dev/zero | tr '\\0' e >&2; exit 2"), identity_words, 60);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_TRUE(exact->standard_error == std::string(4 * mib, 'e'));
  EXPECT_FALSE(exact->truncated);
  EXPECT_FALSE(exact->success);
}

TEST_F(Invoker, TimesOutAndKillsTheWholeProcessGroup)
{
  struct Case
  {
    std::string scenario;
    std::uint64_t timeout;
  };
  // The helper (a background sleep) holds the pipes in every case; in the
  // last the AWS CLI itself has already exited.
  const Case cases[] = {
    {"sleep 30 & echo $! > \"$dir/helper\"; sleep 30", 1},
    {"sleep 30 & echo $! > \"$dir/helper\"; sleep 30", 2},
    {"sleep 30 & echo $! > \"$dir/helper\"; exit 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario + " within " + std::to_string(c.timeout) + " s");
    auto start = std::chrono::steady_clock::now();
    util::Result<AwsCliOutput> output = runner::invoke_aws_cli(fake_aws(c.scenario), identity_words, c.timeout);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error(), "AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)");
    EXPECT_GE(elapsed, std::chrono::seconds(c.timeout));
    // Only a hang detector: the helper sleeps for 30 seconds.
    EXPECT_LT(elapsed, std::chrono::seconds(c.timeout + 15));

    pid_t helper = std::stoi(recorded("helper"));
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process_is_gone(helper) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(process_is_gone(helper));
  }
}

TEST_F(Invoker, ATerminationSignalKillsTheCallWithItsGroupAndStopsLaterOnes)
{
  for (int signal_number : util::termination_signals) {
    SCOPED_TRACE(signal_number);
    std::filesystem::remove(m_dir.file("started"));
    util::SignalWatch watch(util::termination_signals, util::CaughtSignals::end_command);
    AwsCliContext context =
      fake_aws("sleep 30 & echo $! > \"$dir/helper\"; echo $$ > \"$dir/started.new\";"
               " mv \"$dir/started.new\" \"$dir/started\"; sleep 30");
    // Signals this process once the call runs, as a user's kill would.
    std::thread sender([&] {
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!std::filesystem::exists(m_dir.file("started")) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(::getpid(), signal_number);
    });
    auto start = std::chrono::steady_clock::now();
    util::Result<AwsCliOutput> output = runner::invoke_aws_cli(context, identity_words, 60);
    auto elapsed = std::chrono::steady_clock::now() - start;
    sender.join();
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error(), "AWS diagnostic call interrupted by a signal");
    EXPECT_EQ(util::termination_signal(), signal_number);
    // Only a hang detector: the call and its helper sleep for 30 seconds.
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    pid_t call = std::stoi(recorded("started"));
    pid_t helper = std::stoi(recorded("helper"));
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(process_is_gone(call) && process_is_gone(helper)) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(process_is_gone(call));
    EXPECT_TRUE(process_is_gone(helper));

    // Once a termination is caught, no further call starts.
    std::filesystem::remove(m_dir.file("args"));
    util::Result<AwsCliOutput> later = runner::invoke_aws_cli(fake_aws("exit 0"), identity_words, 60);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "AWS diagnostic call interrupted by a signal");
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("args")));
  }
  // The command is over: the signal is forgotten and acts as before.
  EXPECT_EQ(util::termination_signal(), 0);
  struct sigaction after = {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(Invoker, ReportsCallsThatCannotStart)
{
  AwsCliContext missing;
  missing.executable = m_dir.file("no-such-aws");
  util::Result<AwsCliOutput> output = runner::invoke_aws_cli(missing, identity_words, 30);
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error(), "No such file or directory");

  util::Result<AwsCliOutput> without = runner::invoke_aws_cli(AwsCliContext{}, identity_words, 30);
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error(), "the wrapped executable is not the AWS CLI");
}
