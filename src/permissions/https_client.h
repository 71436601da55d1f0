#pragma once

// A small HTTPS GET client over libcurl that cannot be made insecure: only the
// roots it is given are trusted, certificates and host names are always
// verified, and redirects are followed only to https.

#include "permissions/proxy.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace permissions {

enum class PlainHttp { refused, allowed };

struct HttpsSettings
{
  std::chrono::seconds timeout{0}; // per request, end to end; zero fails every request
  std::string roots;               // PEM certificates of the roots trusted for every host
  // More roots, trusted only for requests to the mirror at `mirror_origin`
  // (scheme, host and port, as mirror_origin_of gives them): never for
  // another host, whether a URL or a redirect names it, nor for a proxy.
  std::string mirror_roots;
  std::string mirror_origin;
  ProxySettings proxy;
  std::size_t body_limit = 0; // counted after gzip decoding
  // Allowed only for a loopback mirror; redirects never go to http.
  PlainHttp plain_http = PlainHttp::refused;
};

enum class FailureStage {
  request, // no answer: name, connection, proxy, TLS, timeout, redirects, status 400 or above
  body,    // the answer's body could not be read whole
};

struct HttpsFailure
{
  FailureStage stage = FailureStage::request;
  std::string description; // the client's own words, no full stop
};

// What a conditional request sends: the validators of a copy already held.
struct Validators
{
  std::string etag;          // sent as If-None-Match when not empty
  std::string last_modified; // sent as If-Modified-Since when not empty
};

// A successful answer: a body, or "not modified" (status 304) with none.
struct HttpsAnswer
{
  bool not_modified = false;
  std::string body;
  std::string etag; // the answer's validators, empty when it sent none
  std::string last_modified;
};

// "scheme://host:port" of an absolute URL, host in lower case and the port
// always written; empty when the URL cannot be read.
std::string mirror_origin_of(const std::string& url);

class HttpsClient
{
public:
  explicit HttpsClient(HttpsSettings settings);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // The body of a GET of `url`, or why there is none. Requests reuse the
  // client's connections. Redirects are followed here, hop by hop, so that
  // each hop is checked and trusts only the roots meant for its host; the
  // time limit covers all hops together.
  std::variant<std::string, HttpsFailure> get(const std::string& url);
  // The same, sending the validators of a held copy to every hop; a 304 is
  // not a failure.
  std::variant<HttpsAnswer, HttpsFailure> get(const std::string& url, const Validators& validators);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

} // namespace permissions
