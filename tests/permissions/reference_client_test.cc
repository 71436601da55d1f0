#include "permissions/reference_client.h"

#include "permissions/ca_roots.h"
#include "permissions/https_client.h"
#include "permissions/proxy.h"
#include "permissions/reference_server.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <map>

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
  for (const std::string& mirror : {std::string("https://localhost:") + std::to_string(server().https_port()) + "/",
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

} // namespace
} // namespace permissions
