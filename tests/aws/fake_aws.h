#pragma once

// Drives tests/fixtures/fake-aws/aws from unit tests: a scenario directory
// and a call log of their own, named to the script through its environment
// variables for the life of the object.

#include "runner/aws_cli_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fake_aws {

inline std::string executable()
{
  return DENISCOPE_SOURCE_DIR "/tests/fixtures/fake-aws/aws";
}

class FakeAws
{
public:
  FakeAws()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "deniscope-fake-aws-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::filesystem::create_directory(m_dir / "scenario");
    set("FAKE_AWS_SCENARIO", (m_dir / "scenario").string());
    set("FAKE_AWS_LOG", (m_dir / "log").string());
  }
  ~FakeAws()
  {
    for (const auto& [name, old] : m_saved) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  FakeAws(const FakeAws&) = delete;
  FakeAws& operator=(const FakeAws&) = delete;

  // One scenario file, such as "sts.get-caller-identity.stdout" or
  // "iam.simulate-principal-policy.2.status".
  void file(const std::string& name, const std::string& contents) const
  {
    std::ofstream out(m_dir / "scenario" / name, std::ios::binary | std::ios::trunc);
    out << contents;
  }

  // The answer to the calls with `key`, or only to its call number `call`.
  void reply(const std::string& key, const std::string& out, int status = 0, const std::string& err = "",
             std::optional<int> call = std::nullopt) const
  {
    const std::string base = call ? key + "." + std::to_string(*call) : key;
    file(base + ".stdout", out);
    file(base + ".stderr", err);
    file(base + ".status", std::to_string(status));
  }

  // The argument lines of the calls made so far.
  std::vector<std::string> calls() const { return lines(m_dir / "log"); }
  // The environment lines of the calls made so far.
  std::vector<std::string> environments() const { return lines(m_dir / "log.env"); }

  runner::AwsCliContext context() const
  {
    runner::AwsCliContext context;
    context.executable = executable();
    return context;
  }

  std::filesystem::path dir() const { return m_dir; }

private:
  void set(const std::string& name, const std::string& value)
  {
    const char* old = std::getenv(name.c_str());
    m_saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  static std::vector<std::string> lines(const std::filesystem::path& path)
  {
    std::vector<std::string> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      result.push_back(line);
    }
    return result;
  }

  std::filesystem::path m_dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace fake_aws
