#pragma once

// Helpers for tests that run real child processes.

#include "runner/output_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace runner_test {

// The program ignores SIGPIPE so that a closed output becomes a write error.
inline void ignore_sigpipe()
{
  std::signal(SIGPIPE, SIG_IGN);
}

// Sets one signal's disposition for a scope.
class ScopedSignal
{
public:
  ScopedSignal(int signal_number, void (*handler)(int)) : m_signal(signal_number)
  {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(m_signal, &action, &m_previous);
  }
  ~ScopedSignal() { ::sigaction(m_signal, &m_previous, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

private:
  int m_signal;
  struct sigaction m_previous = {};
};

// A fresh directory, removed with its contents when dropped.
class TempDir
{
public:
  TempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "deniscope-test-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    m_path = pattern;
  }
  ~TempDir()
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
  std::filesystem::path m_path;
};

// Sets (or unsets, with nullopt) one environment variable for a scope.
class ScopedEnv
{
public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name))
  {
    if (const char* old = std::getenv(m_name.c_str()); old != nullptr) {
      m_old = old;
    }
    if (value) {
      ::setenv(m_name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  ~ScopedEnv()
  {
    if (m_old) {
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Points one of this process's standard descriptors elsewhere for a scope.
class ScopedRedirect
{
public:
  ScopedRedirect(int target, int replacement) : m_target(target), m_saved(::dup(target))
  {
    EXPECT_GE(m_saved, 0);
    EXPECT_EQ(::dup2(replacement, target), target);
  }
  ~ScopedRedirect()
  {
    ::dup2(m_saved, m_target);
    ::close(m_saved);
  }
  ScopedRedirect(const ScopedRedirect&) = delete;
  ScopedRedirect& operator=(const ScopedRedirect&) = delete;

private:
  int m_target;
  int m_saved;
};

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline void write_file(const std::string& path, const std::string& contents)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// What a capture replays.
inline std::string replayed(const runner::OutputCapture& capture)
{
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  util::Status status = capture.replay_to(file);
  EXPECT_TRUE(status.ok()) << status.error();
  std::string contents;
  std::rewind(file);
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    contents.append(buffer, n);
  }
  std::fclose(file);
  return contents;
}

} // namespace runner_test
