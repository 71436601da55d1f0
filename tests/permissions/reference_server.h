#pragma once

// The loopback stand-in for the reference endpoint (fixtures/reference/server.py)
// with a test CA made for the run, and environment variables set for one test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace permissions::testing {

// Sets or unsets variables for the life of the object, then restores them.
class ScopedEnv
{
public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv()
  {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  void set(const std::string& name, const std::string& value)
  {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  void unset(const std::string& name)
  {
    save(name);
    ::unsetenv(name.c_str());
  }

private:
  void save(const std::string& name)
  {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

inline std::string read_text_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixture_path(const std::string& relative)
{
  return std::string(DENISCOPE_SOURCE_DIR) + "/tests/fixtures/reference/" + relative;
}

class ReferenceServer
{
public:
  ReferenceServer()
  {
    char pattern[] = "/tmp/deniscope-reference-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
      return;
    }
    m_dir = made;
    const std::string certs = "sh '" + fixture_path("make-certs.sh") + "' '" + m_dir + "'";
    if (std::system(certs.c_str()) != 0) {
      return;
    }
    const std::string script = fixture_path("server.py");
    const std::string cert = m_dir + "/server.pem";
    const std::string key = m_dir + "/server.key";
    const std::string port_file = m_dir + "/ports";
    const std::string log = log_path();
    std::vector<char*> argv = {const_cast<char*>("python3"),
                               const_cast<char*>(script.c_str()),
                               const_cast<char*>(cert.c_str()),
                               const_cast<char*>(key.c_str()),
                               const_cast<char*>(port_file.c_str()),
                               const_cast<char*>(log.c_str()),
                               nullptr};
    if (::posix_spawnp(&m_pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
      return;
    }
    for (int attempt = 0; attempt < 200 && !m_https_port; ++attempt) {
      std::istringstream ports(read_text_file(port_file));
      int https = 0;
      int http = 0;
      if (ports >> https >> http) {
        m_https_port = https;
        m_http_port = http;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  ~ReferenceServer()
  {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (!m_dir.empty()) {
      const std::string remove = "rm -rf '" + m_dir + "'";
      (void)std::system(remove.c_str());
    }
  }

  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  bool running() const { return m_https_port.has_value(); }
  int https_port() const { return m_https_port.value_or(0); }
  int http_port() const { return m_http_port.value_or(0); }
  std::string ca_file() const { return m_dir + "/ca.pem"; }

  // The base URL of one of the server's cases, ending with "/".
  std::string base(const std::string& case_name) const
  {
    return "https://127.0.0.1:" + std::to_string(https_port()) + "/" + case_name + "/";
  }

  // A new empty directory inside the server's, removed with it.
  std::string fresh_directory()
  {
    const std::string path = m_dir + "/cache-" + std::to_string(++m_directories);
    ::mkdir(path.c_str(), 0700);
    return path;
  }

  // Makes the server drop every connection unanswered while `down` holds.
  void set_down(bool down) const
  {
    const std::string flag = log_path() + ".down";
    if (down) {
      std::ofstream(flag).put('\n');
    } else {
      ::unlink(flag.c_str());
    }
  }

  // Every request so far, one "<listener> <method> <path>" line each.
  std::vector<std::string> requests() const
  {
    std::vector<std::string> lines;
    std::istringstream log(read_text_file(log_path()));
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // The requests made since the previous call.
  std::vector<std::string> new_requests()
  {
    std::vector<std::string> all = requests();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_seen, all.size())), all.end());
    m_seen = all.size();
    return fresh;
  }

private:
  std::string log_path() const { return m_dir + "/requests.log"; }

  std::string m_dir;
  pid_t m_pid = -1;
  std::optional<int> m_https_port;
  std::optional<int> m_http_port;
  std::size_t m_seen = 0;
  int m_directories = 0;
};

// One server for a whole suite; each test starts with no proxy variables, the
// test CA trusted, the "ok" case as the reference endpoint, and the copies
// kept between runs turned off (a test of them turns them on) in an empty
// cache directory of its own.
class ReferenceServerTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { s_server = new ReferenceServer(); }
  static void TearDownTestSuite()
  {
    delete s_server;
    s_server = nullptr;
  }

  void SetUp() override
  {
    ASSERT_TRUE(s_server->running()) << "the reference test server did not start (python3 and openssl are needed)";
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
      env.unset(name);
    }
    env.set("DENISCOPE_REFERENCE_URL", server().base("ok"));
    env.set("DENISCOPE_REFERENCE_CA_FILE", server().ca_file());
    env.set("DENISCOPE_NO_CACHE", "1");
    env.set("XDG_CACHE_HOME", server().fresh_directory());
    server().new_requests();
  }

  static ReferenceServer& server() { return *s_server; }

  ScopedEnv env;

private:
  static inline ReferenceServer* s_server = nullptr;
};

} // namespace permissions::testing
