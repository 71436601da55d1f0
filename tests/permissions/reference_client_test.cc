#include "permissions/reference_client.h"

#include "permissions/ca_roots.h"
#include "permissions/https_client.h"
#include "permissions/proxy.h"
#include "permissions/reference_server.h"
#include "util/signal_watch.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace permissions {
namespace {

using std::chrono::seconds;
using testing::ReferenceServerTest;
using testing::ScopedEnv;

const std::string retrieve_prefix = "Could not retrieve AWS Service Authorization Reference: ";
const std::string read_prefix = "Could not read AWS Service Authorization Reference: ";

class ReferenceClient : public ReferenceServerTest
{
};

TEST_F(ReferenceClient, FetchesTheIndexThenTheServiceDocument)
{
  const util::Result<ServiceReference> s3 = fetch_service_reference("s3", seconds(5));
  ASSERT_TRUE(s3) << s3.error();
  EXPECT_EQ(s3->Name, "s3");
  EXPECT_EQ(s3->Actions.size(), 6U);
  EXPECT_EQ(server().new_requests(),
            (std::vector<std::string>{"https GET /ok/v1/service-list.json", "https GET /ok/v1/s3/s3.json"}));
}

TEST_F(ReferenceClient, ChoosesAndChecksTheIndexEntry)
{
  struct Case
  {
    const char* service;
    const char* error; // empty: the document is returned
    std::vector<std::string> documents_requested;
  };
  const Case cases[] = {
      // Index names are case-sensitive; document names are not, and the first entry wins.
      {"kms", "AWS Service Authorization Reference has no service named kms.", {}},
      {"s3", "", {"/variants/v1/s3/s3.json"}},
      // An entry outside the endpoint in force is never requested.
      {"ec2", "AWS service-reference index returned an unexpected URL.", {}},
      {"iam", "AWS service-reference index returned an unexpected URL.", {}},
      {"sqs", "AWS service-reference response did not match the requested service.", {"/variants/v1/sqs/sqs.json"}},
      {"sns", "AWS returned unreadable authorization data for sns.", {"/variants/v1/sns/sns.json"}},
  };
  env.set("DENISCOPE_REFERENCE_URL", server().base("variants"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const util::Result<ServiceReference> result = fetch_service_reference(c.service, seconds(5));
    if (*c.error == '\0') {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->Name, "S3");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
    std::vector<std::string> expected = {"https GET /variants/v1/service-list.json"};
    for (const std::string& path : c.documents_requested) {
      expected.push_back("https GET " + path);
    }
    EXPECT_EQ(server().new_requests(), expected);
  }

  const util::Result<ServiceReference> missing = fetch_service_reference("lambda", seconds(5));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::starts_with(missing.error(), retrieve_prefix + "The requested URL returned error: 404"))
      << missing.error();

  env.set("DENISCOPE_REFERENCE_URL", server().base("bad-index"));
  const util::Result<ServiceReference> bad_index = fetch_service_reference("s3", seconds(5));
  ASSERT_FALSE(bad_index);
  EXPECT_EQ(bad_index.error(), "AWS returned an unreadable service-reference index.");
}

TEST_F(ReferenceClient, TransportOutcomes)
{
  struct Case
  {
    const char* server_case;
    std::string error_prefix; // empty: success
    const char* error_part = "";
  };
  const Case cases[] = {
      {"gzip", ""},
      {"exact", ""}, // a body of exactly 2 MiB
      {"redirect-3", ""},
      {"redirect-10", ""},
      {"redirect-11", retrieve_prefix},
      {"redirect-http", retrieve_prefix, "not https"},
      {"status-404", retrieve_prefix, "404"},
      {"status-500", retrieve_prefix, "500"},
      {"over", read_prefix, "larger than 2 MiB"},
      {"bomb", read_prefix, "larger than 2 MiB"}, // the limit counts decoded bytes
      {"badgzip", read_prefix},
      {"notutf8", read_prefix, "not valid UTF-8"},
      {"cut", read_prefix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_case);
    env.set("DENISCOPE_REFERENCE_URL", server().base(c.server_case));
    const util::Result<ServiceReference> result = fetch_service_reference("s3", seconds(5));
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->Name, "s3");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(util::starts_with(result.error(), c.error_prefix)) << result.error();
    EXPECT_TRUE(util::contains(result.error(), c.error_part)) << result.error();
  }
  // The refused redirect went nowhere in the clear.
  for (const std::string& request : server().requests()) {
    EXPECT_FALSE(util::starts_with(request, "http GET")) << request;
  }
}

TEST_F(ReferenceClient, TimeLimitCoversTheAnswerAndItsBody)
{
  env.set("DENISCOPE_REFERENCE_URL", server().base("stall"));
  const util::Result<ServiceReference> no_answer = fetch_service_reference("s3", seconds(1));
  ASSERT_FALSE(no_answer);
  EXPECT_TRUE(util::starts_with(no_answer.error(), retrieve_prefix)) << no_answer.error();

  env.set("DENISCOPE_REFERENCE_URL", server().base("trickle"));
  const util::Result<ServiceReference> half_body = fetch_service_reference("s3", seconds(1));
  ASSERT_FALSE(half_body);
  EXPECT_TRUE(util::starts_with(half_body.error(), read_prefix)) << half_body.error();

  server().new_requests();
  const util::Result<ServiceReference> zero = fetch_service_reference("s3", seconds(0));
  ASSERT_FALSE(zero);
  EXPECT_TRUE(util::starts_with(zero.error(), retrieve_prefix)) << zero.error();
  EXPECT_TRUE(server().new_requests().empty());
}

// Each signal that ends the program's work (Ctrl-\ among them) stops a
// request the reference does not answer, at once.
TEST_F(ReferenceClient, ATerminationSignalStopsTheRequest)
{
  env.set("DENISCOPE_REFERENCE_URL", server().base("stall"));
  for (const int signal_number : util::termination_signals) {
    SCOPED_TRACE(signal_number);
    util::SignalWatch watch(util::termination_signals, util::CaughtSignals::end_command);
    const std::size_t before = server().requests().size();
    std::thread sender([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (server().requests().size() == before && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(::getpid(), signal_number);
    });
    const auto start = std::chrono::steady_clock::now();
    const util::Result<ServiceReference> stopped = fetch_service_reference("s3", seconds(60));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sender.join();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(util::starts_with(stopped.error(), retrieve_prefix)) << stopped.error();
    EXPECT_EQ(util::termination_signal(), signal_number);
    // Only a hang detector: the reference stalls for 15 seconds.
    EXPECT_LT(elapsed, seconds(12));
  }
}

TEST_F(ReferenceClient, TrustsOnlyItsOwnRootsAndVerifiesTheHost)
{
  // Without the test CA the certificate is refused, even when OpenSSL's own
  // default locations name it.
  env.unset("DENISCOPE_REFERENCE_CA_FILE");
  env.set("SSL_CERT_FILE", server().ca_file());
  env.set("SSL_CERT_DIR", server().ca_file().substr(0, server().ca_file().rfind('/')));
  const util::Result<ServiceReference> untrusted = fetch_service_reference("s3", seconds(5));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(util::starts_with(untrusted.error(), retrieve_prefix + "SSL certificate problem")) << untrusted.error();

  // The certificate names 127.0.0.1 only.
  env.set("DENISCOPE_REFERENCE_CA_FILE", server().ca_file());
  env.set("DENISCOPE_REFERENCE_URL", "https://localhost:" + std::to_string(server().https_port()) + "/ok/");
  const util::Result<ServiceReference> wrong_host = fetch_service_reference("s3", seconds(5));
  ASSERT_FALSE(wrong_host);
  EXPECT_TRUE(util::starts_with(wrong_host.error(), retrieve_prefix)) << wrong_host.error();

  env.set("DENISCOPE_REFERENCE_CA_FILE", server().ca_file() + ".missing");
  const util::Result<ServiceReference> no_file = fetch_service_reference("s3", seconds(5));
  ASSERT_FALSE(no_file);
  EXPECT_TRUE(util::contains(no_file.error(), "ca.pem.missing")) << no_file.error();
}

TEST_F(ReferenceClient, MirrorRootsVouchOnlyForTheMirror)
{
  HttpsSettings settings;
  settings.timeout = seconds(5);
  settings.roots = std::string(builtin_ca_roots());
  settings.mirror_roots = testing::read_text_file(server().ca_file());
  settings.body_limit = reference_body_limit;
  const std::string url = server().base("ok") + "v1/service-list.json";

  // The test CA, given for a mirror elsewhere, does not vouch for 127.0.0.1.
  for (const std::string& mirror :
       {std::string("https://localhost:") + std::to_string(server().https_port()) + "/",
        std::string("https://127.0.0.1:1/"), "http://127.0.0.1:" + std::to_string(server().https_port()) + "/"}) {
    SCOPED_TRACE(mirror);
    settings.mirror_origin = mirror_origin_of(mirror);
    HttpsClient client(settings);
    const auto answer = client.get(url);
    ASSERT_TRUE(std::holds_alternative<HttpsFailure>(answer));
    EXPECT_TRUE(util::contains(std::get<HttpsFailure>(answer).description, "SSL certificate problem"))
        << std::get<HttpsFailure>(answer).description;
  }
  settings.mirror_origin = mirror_origin_of(server().base("ok"));
  HttpsClient client(settings);
  const auto answer = client.get(url);
  EXPECT_TRUE(std::holds_alternative<std::string>(answer));
  EXPECT_EQ(mirror_origin_of("HTTPS://LocalHost/a/"), "https://localhost:443");
}

TEST_F(ReferenceClient, PlainHttpOnlyForALoopbackMirror)
{
  env.set("DENISCOPE_REFERENCE_URL", "http://127.0.0.1:" + std::to_string(server().http_port()) + "/ok/");
  const util::Result<ServiceReference> s3 = fetch_service_reference("s3", seconds(5));
  ASSERT_TRUE(s3) << s3.error();
  EXPECT_EQ(server().new_requests(),
            (std::vector<std::string>{"http GET /ok/v1/service-list.json", "http GET /ok/v1/s3/s3.json"}));

  const std::string rule = "DENISCOPE_REFERENCE_URL must be an https URL";
  const std::map<std::string, bool> bases = {
      {"https://servicereference.example.net/", true},
      {"https://mirror.example.net/aws/reference/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:8080/", true},
      {"http://LocalHost/", true},
      {"http://mirror.example.net/", false},
      {"http://127.0.0.2/", false},
      {"https://mirror.example.net", false},
      {"https://mirror.example.net/v1", false},
      {"ftp://127.0.0.1/", false},
      {"https://user:secret@mirror.example.net/", false},
      {"https://mirror.example.net/?v=/", false},
      {"mirror.example.net/", false},
  };
  for (const auto& [base, accepted] : bases) {
    SCOPED_TRACE(base);
    env.set("DENISCOPE_REFERENCE_URL", base);
    const util::Result<std::string> in_force = reference_base_url();
    EXPECT_EQ(in_force.ok(), accepted);
    if (!accepted) {
      EXPECT_TRUE(util::starts_with(in_force.error(), rule)) << in_force.error();
      const util::Result<ServiceReference> result = fetch_service_reference("s3", seconds(5));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), retrieve_prefix + in_force.error());
    }
  }
  env.set("DENISCOPE_REFERENCE_URL", "");
  EXPECT_EQ(*reference_base_url(), default_reference_base_url);
  EXPECT_TRUE(server().new_requests().empty());
}

TEST(ProxySettings, FirstUsableVariableWins)
{
  using Env = std::map<std::string, std::string>;
  struct Case
  {
    const char* name;
    Env variables;
    ProxySettings expected;
  };
  const Case cases[] = {
      {"none", {}, {"", ""}},
      {"order",
       {{"http_proxy", "http://f:1"},
        {"HTTP_PROXY", "http://e:1"},
        {"https_proxy", "http://d:1"},
        {"HTTPS_PROXY", "http://c:1"},
        {"all_proxy", "http://b:1"},
        {"ALL_PROXY", "http://a:1"}},
       {"http://a:1", ""}},
      {"lower all_proxy before HTTPS_PROXY",
       {{"HTTPS_PROXY", "http://c:1"}, {"all_proxy", "http://b:1"}},
       {"http://b:1", ""}},
      {"http_proxy serves https too", {{"http_proxy", "proxy.internal:3128"}}, {"proxy.internal:3128", ""}},
      {"empty and unusable values are passed over",
       {{"ALL_PROXY", ""},
        {"all_proxy", "gopher://g:70"},
        {"HTTPS_PROXY", "http://"},
        {"https_proxy", "socks5h://s:1080"}},
       {"socks5h://s:1080", ""}},
      {"NO_PROXY before no_proxy", {{"NO_PROXY", "a.example"}, {"no_proxy", "b.example"}}, {"", "a.example"}},
      {"no_proxy when NO_PROXY is empty", {{"NO_PROXY", ""}, {"no_proxy", "b.example"}}, {"", "b.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxySettings settings = proxy_settings([&](const char* name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(settings, c.expected);
  }
}

TEST_F(ReferenceClient, GoesThroughTheProxyFromTheEnvironment)
{
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server().http_port());
  const std::string tunnel = "http CONNECT 127.0.0.1:" + std::to_string(server().https_port());
  env.set("https_proxy", proxy);
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  const std::vector<std::string> proxied = server().new_requests();
  ASSERT_EQ(proxied.size(), 3U);
  EXPECT_EQ(proxied[0], tunnel); // one tunnel carries both requests
  EXPECT_EQ(proxied[1], "https GET /ok/v1/service-list.json");

  env.set("no_proxy", "127.0.0.1");
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  EXPECT_EQ(server().new_requests().size(), 2U);

  // ALL_PROXY comes first, and a proxy that cannot be reached fails the request.
  env.unset("no_proxy");
  env.set("ALL_PROXY", "http://127.0.0.1:1");
  const util::Result<ServiceReference> unreachable = fetch_service_reference("s3", seconds(5));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(util::starts_with(unreachable.error(), retrieve_prefix)) << unreachable.error();
  EXPECT_TRUE(server().new_requests().empty());
}

// Copies kept between runs, in the cache directory of each test.
class ReferenceCopies : public ReferenceServerTest
{
protected:
  void SetUp() override
  {
    ReferenceServerTest::SetUp();
    env.unset("DENISCOPE_NO_CACHE");
    m_cache_home = std::getenv("XDG_CACHE_HOME");
  }

  // The files of the cache, by path under XDG_CACHE_HOME/deniscope.
  std::set<std::string> files() const
  {
    std::set<std::string> found;
    const std::string root = m_cache_home + "/deniscope";
    DIR* top = ::opendir(root.c_str());
    for (dirent* origin = top ? ::readdir(top) : nullptr; origin != nullptr; origin = ::readdir(top)) {
      const std::string name = origin->d_name;
      DIR* inner = name == "." || name == ".." ? nullptr : ::opendir((root + "/" + name).c_str());
      for (dirent* file = inner ? ::readdir(inner) : nullptr; file != nullptr; file = ::readdir(inner)) {
        if (std::string(file->d_name) != "." && std::string(file->d_name) != "..") {
          found.insert(name + "/" + file->d_name);
        }
      }
      if (inner != nullptr) {
        ::closedir(inner);
      }
    }
    if (top != nullptr) {
      ::closedir(top);
    }
    return found;
  }

  std::string path(const std::string& file) const { return m_cache_home + "/deniscope/" + file; }

  // The directory of the one base URL in use, once a copy was saved.
  std::string origin_directory() const
  {
    const std::set<std::string> saved = files();
    return saved.empty() ? std::string() : path(saved.begin()->substr(0, saved.begin()->find('/')));
  }

  // Sets the fetch time written in the copy at `file` (a whole path).
  static void set_fetched(const std::string& file, const std::string& time)
  {
    std::string text = testing::read_text_file(file);
    const std::regex fetched("\nfetched (-?\\d+)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, fetched)) << file;
    text.replace(static_cast<std::size_t>(match.position(1)), static_cast<std::size_t>(match.length(1)), time);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  // Moves the fetch time of every copy `hours` into the past.
  void age_copies(int hours) const
  {
    for (const std::string& file : files()) {
      std::string text = testing::read_text_file(path(file));
      const std::regex fetched("\nfetched (\\d+)\n");
      std::smatch match;
      ASSERT_TRUE(std::regex_search(text, match, fetched)) << file;
      const long long older = std::stoll(match[1]) - hours * 3600LL;
      text.replace(static_cast<std::size_t>(match.position(1)), static_cast<std::size_t>(match.length(1)),
                   std::to_string(older));
      std::ofstream(path(file), std::ios::binary | std::ios::trunc) << text;
    }
  }

  std::string m_cache_home;
};

const std::vector<std::string> both_requested = {"https GET /ok/v1/service-list.json", "https GET /ok/v1/s3/s3.json"};
const std::vector<std::string> both_revalidated = {"https GET /ok/v1/service-list.json (conditional)",
                                                   "https GET /ok/v1/s3/s3.json (conditional)"};

TEST_F(ReferenceCopies, UsedForADayThenConfirmedWithoutADownload)
{
  std::vector<std::string> notes;
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
  EXPECT_EQ(server().new_requests(), both_requested);
  const std::set<std::string> saved = files();
  ASSERT_EQ(saved.size(), 2U); // the index and the one document, no temporary file left
  struct stat status = {};
  ASSERT_EQ(::stat(path(saved.begin()->substr(0, 16)).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);

  // Under a day old: no request at all.
  const util::Result<ServiceReference> again = fetch_service_reference("s3", seconds(5), notes);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->Actions.size(), 6U);
  EXPECT_TRUE(server().new_requests().empty());

  // Older: one conditional request each, answered 304, and a new day starts.
  age_copies(25);
  const util::Result<ServiceReference> confirmed = fetch_service_reference("s3", seconds(5), notes);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(confirmed->Actions.size(), 6U);
  EXPECT_EQ(server().new_requests(), both_revalidated);
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
  EXPECT_TRUE(server().new_requests().empty());
  EXPECT_EQ(files(), saved);
  EXPECT_TRUE(notes.empty());
}

// A conditional request follows redirects like any other, each hop checked,
// and sends the validators of the copy with every hop.
TEST_F(ReferenceCopies, ConfirmedThroughRedirects)
{
  env.set("DENISCOPE_REFERENCE_URL", server().base("redirect-2"));
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  EXPECT_EQ(server().new_requests().size(), 6U);
  age_copies(25);
  std::vector<std::string> notes;
  const util::Result<ServiceReference> confirmed = fetch_service_reference("s3", seconds(5), notes);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(confirmed->Actions.size(), 6U);
  const std::vector<std::string> hops = {
      "https GET /redirect-2/v1/service-list.json (conditional)",
      "https GET /redirect-2/v1/service-list.json?hop=1 (conditional)",
      "https GET /redirect-2/v1/service-list.json?hop=2 (conditional)",
      "https GET /redirect-2/v1/s3/s3.json (conditional)",
      "https GET /redirect-2/v1/s3/s3.json?hop=1 (conditional)",
      "https GET /redirect-2/v1/s3/s3.json?hop=2 (conditional)",
  };
  EXPECT_EQ(server().new_requests(), hops);
  EXPECT_TRUE(notes.empty());
}

TEST_F(ReferenceCopies, TurnedOffByTheVariableOrWithoutAHome)
{
  struct Case
  {
    const char* name;
    std::map<std::string, const char*> variables; // nullptr: unset
  };
  const Case cases[] = {
      {"DENISCOPE_NO_CACHE=1", {{"DENISCOPE_NO_CACHE", "1"}}},
      {"no XDG_CACHE_HOME and no HOME", {{"XDG_CACHE_HOME", nullptr}, {"HOME", nullptr}}},
      {"relative directories only", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "home"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv scoped;
    for (const auto& [name, value] : c.variables) {
      value == nullptr ? scoped.unset(name) : scoped.set(name, value);
    }
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
    EXPECT_EQ(server().new_requests().size(), 4U);
  }
  EXPECT_TRUE(files().empty());

  // With only HOME, the copies go to ~/.cache.
  ScopedEnv scoped;
  scoped.unset("XDG_CACHE_HOME");
  scoped.set("HOME", m_cache_home + "/home");
  ::mkdir((m_cache_home + "/home").c_str(), 0700);
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  EXPECT_EQ(server().new_requests().size(), 2U);
  struct stat status = {};
  EXPECT_EQ(::stat((m_cache_home + "/home/.cache/deniscope").c_str(), &status), 0);
}

TEST_F(ReferenceCopies, ACopyThatDoesNotReadIsFetchedAgain)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  std::string document;
  for (const std::string& file : files()) {
    if (std::string_view(file).ends_with("/s3.json")) {
      document = path(file);
    }
  }
  ASSERT_FALSE(document.empty());
  const std::string whole = testing::read_text_file(document);
  const std::string broken[] = {whole.substr(0, whole.size() - 10), "not a copy", ""};
  for (const std::string& text : broken) {
    SCOPED_TRACE(text.size());
    std::ofstream(document, std::ios::binary | std::ios::trunc) << text;
    const util::Result<ServiceReference> s3 = fetch_service_reference("s3", seconds(5));
    ASSERT_TRUE(s3) << s3.error();
    EXPECT_EQ(server().new_requests(), (std::vector<std::string>{"https GET /ok/v1/s3/s3.json"}));
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
    EXPECT_TRUE(server().new_requests().empty()); // the copy fetched again reads whole
  }
}

// A temporary file left by a program killed while it saved a copy goes the
// next time a copy is saved; one that may still be being written stays.
TEST_F(ReferenceCopies, AbandonedTemporaryFilesAreRemoved)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  const std::set<std::string> saved = files();
  const std::string origin = saved.begin()->substr(0, saved.begin()->find('/'));
  age_copies(25);
  const auto plant = [&](const std::string& name, std::time_t age) {
    std::ofstream(path(origin + "/" + name), std::ios::binary) << "half a copy";
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(origin + "/" + name).c_str(), times, 0), 0);
  };
  plant(".s3.json.Ab12Cd", 2 * 3600);            // abandoned
  plant(".service-list.json.x9Y8z7", 3 * 86400); // abandoned
  plant(".s3.json.Fr35hh", 60);                  // still being written
  // Not temporary files of ours, however old.
  const char* foreign[] = {"notes.Ab12Cd", ".bashrc.zzzzzz", ".notes.txt.Ab12Cd", ".s3.json.Ab-2Cd", ".s3.json.Ab12C",
                           "..json.Ab12Cd"};
  for (const char* name : foreign) {
    plant(name, 3 * 86400);
  }
  // A link of our pattern is not a file of ours either, nor is a file of another user.
  const std::string outside = server().fresh_directory() + "/target";
  std::ofstream(outside) << "someone's file";
  ASSERT_EQ(::symlink(outside.c_str(), path(origin + "/.s3.json.Zz99Yy").c_str()), 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    plant(".s3.json.Qq11Ww", 3 * 86400);
    ASSERT_EQ(::chown(path(origin + "/.s3.json.Qq11Ww").c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  EXPECT_EQ(server().new_requests(), both_revalidated);

  std::set<std::string> expected = saved;
  expected.insert(origin + "/.s3.json.Fr35hh");
  for (const char* name : foreign) {
    expected.insert(origin + "/" + name);
  }
  expected.insert(origin + "/.s3.json.Zz99Yy");
  if (as_root) {
    expected.insert(origin + "/.s3.json.Qq11Ww");
  }
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(testing::read_text_file(outside), "someone's file");
}

// The cache is the user's alone. A directory on the way that is a link or
// that someone else can write to, or a copy that is not a regular file of
// the user's that only the user can write, is not used (nor written, nor
// cleaned): one note says what was refused, and the reference is asked.
TEST_F(ReferenceCopies, RefusedWhenSomeoneElseCouldHaveWrittenOrSteeredThem)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  const std::string root = m_cache_home + "/deniscope";
  const std::string origin = origin_directory();
  const std::string document = origin + "/s3.json";
  const std::string original = testing::read_text_file(document);
  const std::string elsewhere = server().fresh_directory();
  const std::vector<std::string> document_requested = {"https GET /ok/v1/s3/s3.json"};

  // Moves `from` elsewhere and puts a link to it in its place.
  const auto link_elsewhere = [&](const std::string& from) {
    return [&, from] {
      ASSERT_EQ(::rename(from.c_str(), (elsewhere + "/moved").c_str()), 0);
      ASSERT_EQ(::symlink((elsewhere + "/moved").c_str(), from.c_str()), 0);
    };
  };
  const auto unlink_back = [&](const std::string& to) {
    return [&, to] {
      ASSERT_EQ(::unlink(to.c_str()), 0);
      ASSERT_EQ(::rename((elsewhere + "/moved").c_str(), to.c_str()), 0);
    };
  };
  const auto mode = [](const std::string& of, mode_t bits) {
    return [of, bits] { ASSERT_EQ(::chmod(of.c_str(), bits), 0); };
  };
  const auto owner = [](const std::string& of, uid_t user) {
    return [of, user] { ASSERT_EQ(::chown(of.c_str(), user, user), 0); };
  };
  struct Case
  {
    std::string name;
    std::function<void()> attack;
    std::function<void()> undo;
    std::string refused; // the path the note names, and what is wrong with it
    std::string problem;
    std::vector<std::string> requests;
  };
  std::vector<Case> cases = {
      {"deniscope/ a link", link_elsewhere(root), unlink_back(root), root, "is a symbolic link", both_requested},
      {"the origin directory a link", link_elsewhere(origin), unlink_back(origin), origin, "is a symbolic link",
       both_requested},
      {"deniscope/ writable by others", mode(root, 0777), mode(root, 0700), root,
       "is writable by its group or by others", both_requested},
      {"the origin directory writable by its group", mode(origin, 0770), mode(origin, 0700), origin,
       "is writable by its group or by others", both_requested},
      {"a copy writable by others", mode(document, 0666), mode(document, 0600), document,
       "is writable by its group or by others", document_requested},
      {"a copy that is a link", link_elsewhere(document), unlink_back(document), document, "is a symbolic link",
       document_requested},
      {"a copy that is a pipe",
       [&] {
         ASSERT_EQ(::rename(document.c_str(), (elsewhere + "/moved").c_str()), 0);
         ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
       },
       unlink_back(document), document, "is not a regular file", document_requested},
      {"a copy larger than any copy",
       [&] { ASSERT_EQ(::truncate(document.c_str(), 3 * 1024 * 1024), 0); },
       [&] { std::ofstream(document, std::ios::binary | std::ios::trunc) << original; }, document,
       "is larger than any copy", document_requested},
  };
  // Another user is simulated by the mode bits above; as root it is real.
  if (::geteuid() == 0) {
    cases.push_back({"the origin directory of another user", owner(origin, 65534), owner(origin, 0), origin,
                     "belongs to another user", both_requested});
    cases.push_back({"a copy of another user", owner(document, 65534), owner(document, 0), document,
                     "belongs to another user", document_requested});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.attack();
    std::vector<std::string> notes;
    const util::Result<ServiceReference> s3 = fetch_service_reference("s3", seconds(5), notes);
    ASSERT_TRUE(s3) << s3.error();
    EXPECT_EQ(s3->Actions.size(), 6U);
    EXPECT_EQ(server().new_requests(), c.requests);
    EXPECT_EQ(notes, (std::vector<std::string>{"Saved copies of the AWS Service Authorization Reference were not "
                                               "used: " + c.refused + " " + c.problem + "."}));
    c.undo();
    // Nothing was written in its place: the user's copies are as they were.
    EXPECT_EQ(testing::read_text_file(document), original);
    notes.clear();
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
    EXPECT_TRUE(server().new_requests().empty());
    EXPECT_TRUE(notes.empty());
  }
}

// A copy someone else wrote is not confirmed by "not modified" either: its
// validators are not sent, the answer is the reference's, and the file is not
// saved again as a fresh copy.
TEST_F(ReferenceCopies, ATamperedCopyIsNeitherUsedNorConfirmed)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  age_copies(25);
  const std::string document = origin_directory() + "/s3.json";
  std::string text = testing::read_text_file(document);
  const std::size_t at = text.find("\"DeleteObject\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 14, "\"TamperedName\"");
  std::ofstream(document, std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(::chmod(document.c_str(), 0666), 0);

  std::vector<std::string> notes;
  const util::Result<ServiceReference> s3 = fetch_service_reference("s3", seconds(5), notes);
  ASSERT_TRUE(s3) << s3.error();
  EXPECT_TRUE(std::any_of(s3->Actions.begin(), s3->Actions.end(),
                          [](const ServiceAction& a) { return a.Name == "DeleteObject"; }));
  EXPECT_EQ(server().new_requests(), (std::vector<std::string>{"https GET /ok/v1/service-list.json (conditional)",
                                                               "https GET /ok/v1/s3/s3.json"}));
  EXPECT_EQ(notes.size(), 1U);
  EXPECT_EQ(testing::read_text_file(document), text);
}

// A temporary file is removed only from a directory of the user's: through a
// link, the files of the directory it points to stay.
TEST_F(ReferenceCopies, CleanupNeverFollowsALink)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  const std::string origin = origin_directory();
  const std::string victim = server().fresh_directory();
  const std::string names[] = {".bashrc.zzzzzz", ".s3.json.Ab12Cd"};
  const timespec old[2] = {{std::time(nullptr) - 3 * 86400, 0}, {std::time(nullptr) - 3 * 86400, 0}};
  for (const std::string& name : names) {
    std::ofstream(victim + "/" + name) << "someone's file";
    ASSERT_EQ(::utimensat(AT_FDCWD, (victim + "/" + name).c_str(), old, 0), 0);
  }
  ASSERT_EQ(::rename(origin.c_str(), (origin + ".moved").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), origin.c_str()), 0);
  std::vector<std::string> notes;
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
  EXPECT_EQ(server().new_requests(), both_requested);
  EXPECT_EQ(notes.size(), 1U);
  for (const std::string& name : names) {
    EXPECT_EQ(testing::read_text_file(victim + "/" + name), "someone's file") << name;
  }
}

// A fetch time that no real fetch has (before 2020, in the future, the
// smallest number) makes a copy stale, of unknown age: it is confirmed, and
// when the reference is down it stands in without a made-up age.
TEST_F(ReferenceCopies, AnUnbelievableFetchTimeIsStale)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  server().new_requests();
  const std::string document = origin_directory() + "/s3.json";
  const std::string times[] = {std::to_string(LLONG_MIN), std::to_string(std::time(nullptr) + 365 * 86400),
                               "1559347200" /* 2019-06-01 */};
  for (const std::string& fetched : times) {
    SCOPED_TRACE(fetched);
    set_fetched(document, fetched);
    std::vector<std::string> notes;
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
    EXPECT_EQ(server().new_requests(), (std::vector<std::string>{"https GET /ok/v1/s3/s3.json (conditional)"}));
    EXPECT_TRUE(notes.empty());
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5), notes));
    EXPECT_TRUE(server().new_requests().empty()); // confirmed: fresh again

    set_fetched(document, fetched);
    server().set_down(true);
    const util::Result<ServiceReference> stale = fetch_service_reference("s3", seconds(5), notes);
    server().set_down(false);
    ASSERT_TRUE(stale) << stale.error();
    server().new_requests();
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_TRUE(std::string_view(notes[0]).ends_with("); a copy of unknown age was used.")) << notes[0];
  }
}

TEST_F(ReferenceCopies, NeverSharedBetweenOrigins)
{
  const std::string plain = "http://127.0.0.1:" + std::to_string(server().http_port()) + "/ok/";
  const std::string origins[] = {server().base("ok"), server().base("gzip"), plain};
  for (const std::string& origin : origins) {
    SCOPED_TRACE(origin);
    env.set("DENISCOPE_REFERENCE_URL", origin);
    ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
    EXPECT_EQ(server().new_requests().size(), 2U);
  }
  EXPECT_EQ(files().size(), 6U);

  // A copy kept for one origin does not stand in for another that is down.
  server().set_down(true);
  env.set("DENISCOPE_REFERENCE_URL", server().base("variants"));
  const util::Result<ServiceReference> down = fetch_service_reference("s3", seconds(5));
  server().set_down(false);
  ASSERT_FALSE(down);
  EXPECT_TRUE(util::starts_with(down.error(), retrieve_prefix)) << down.error();
}

TEST_F(ReferenceCopies, AnOldCopyStandsInWhenTheReferenceIsDown)
{
  ASSERT_TRUE(fetch_service_reference("s3", seconds(5)));
  age_copies(30);
  server().new_requests();
  server().set_down(true);
  std::vector<std::string> notes;
  const util::Result<ServiceReference> stale = fetch_service_reference("s3", seconds(5), notes);
  server().set_down(false);
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ(stale->Actions.size(), 6U);
  EXPECT_EQ(server().new_requests(), both_revalidated);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_TRUE(util::starts_with(notes[0], "The AWS Service Authorization Reference could not be reached ("))
      << notes[0];
  EXPECT_TRUE(std::string_view(notes[0]).ends_with("); a copy saved 30 hours ago was used.")) << notes[0];

  // Without a copy, the failure is the one of every run.
  env.set("XDG_CACHE_HOME", server().fresh_directory());
  server().set_down(true);
  const util::Result<ServiceReference> none = fetch_service_reference("s3", seconds(5), notes);
  server().set_down(false);
  ASSERT_FALSE(none);
  EXPECT_TRUE(util::starts_with(none.error(), retrieve_prefix)) << none.error();
  EXPECT_EQ(notes.size(), 1U);
}

} // namespace
} // namespace permissions
