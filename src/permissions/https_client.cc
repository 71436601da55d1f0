#include "permissions/https_client.h"

#include "permissions/curl_url.h"
#include "util/signal_watch.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace permissions {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

void initialise_curl_once()
{
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

std::string size_text(std::size_t bytes)
{
  if (bytes % mebibyte == 0) {
    return std::to_string(bytes / mebibyte) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

constexpr long max_redirects = 10;

// A header's value without the blanks around it; empty when it holds a
// control character, so that it can never end a header line it is sent in.
std::string header_value(std::string_view value)
{
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
      return {};
    }
  }
  return std::string(value);
}

struct SlistDeleter
{
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using Clock = std::chrono::steady_clock;

// A request's time limit, all hops together; longer limits are treated as
// 2^30 seconds, which keeps the arithmetic far from overflow.
std::chrono::milliseconds time_limit(std::chrono::seconds timeout)
{
  return std::chrono::milliseconds(std::min<std::int64_t>(timeout.count(), std::int64_t{1} << 30) * 1000);
}

// The header lines that send a held copy's validators (none when it has
// none); nothing when a line could not be added.
std::optional<HeaderList> validator_headers(const Validators& validators)
{
  HeaderList headers;
  bool header_failed = false;
  const auto add_header = [&headers, &header_failed](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(longer);
    } else {
      header_failed = true;
    }
  };
  if (const std::string etag = header_value(validators.etag); !etag.empty()) {
    add_header("If-None-Match: " + etag);
  }
  if (const std::string modified = header_value(validators.last_modified); !modified.empty()) {
    add_header("If-Modified-Since: " + modified);
  }
  if (header_failed) {
    return std::nullopt;
  }
  return std::optional<HeaderList>(std::move(headers));
}

// Takes the request's header lines off the handle when it is dropped, so
// that the handle never points at a freed list.
struct HeaderReset
{
  CURL* curl;
  ~HeaderReset() { curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr)); }
};

// Why the redirect to `target` after `hop` earlier ones is not followed, or
// nothing when it may be.
std::optional<HttpsFailure> redirect_refusal(long hop, const std::string& target)
{
  if (hop == max_redirects) {
    // The library's own words for the same failure.
    return HttpsFailure{FailureStage::request, "Maximum (" + std::to_string(max_redirects) + ") redirects followed"};
  }
  if (!util::starts_with(util::to_lower_ascii(target.substr(0, 8)), "https://")) {
    return HttpsFailure{FailureStage::request, "refused a redirect to a URL that is not https"};
  }
  return std::nullopt;
}

} // namespace

std::string mirror_origin_of(const std::string& url)
{
  const CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  const std::string scheme = util::to_lower_ascii(url_part(parsed.get(), CURLUPART_SCHEME));
  const std::string host = util::to_lower_ascii(url_part(parsed.get(), CURLUPART_HOST));
  const std::string port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty() || port.empty()) {
    return {};
  }
  return scheme + "://" + host + ":" + port;
}

struct HttpsClient::State
{
  HttpsSettings settings;
  CURL* curl = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string body;
  bool over_limit = false;
  // The headers of the final answer are in: what fails now fails the body.
  bool in_body = false;
  bool location = false; // the answer being read names a redirect target
  std::string etag;       // validators of the answer being read
  std::string last_modified;
  std::string combined_roots;
  std::optional<std::string> configuration_error;

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
  {
    auto* state = static_cast<State*>(user);
    const std::size_t bytes = size * count;
    if (bytes > state->settings.body_limit - state->body.size()) {
      state->over_limit = true;
      return 0; // stops the transfer
    }
    state->body.append(data, bytes);
    return bytes;
  }

  // Called often while a request runs, also while nothing arrives: a caught
  // termination signal stops the request.
  static int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
  {
    return util::termination_signal() != 0 ? 1 : 0;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
  {
    auto* state = static_cast<State*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    const std::string lower = util::to_lower_ascii(line.substr(0, 14));
    if (util::starts_with(line, "HTTP/")) {
      state->location = false; // a new answer, after a redirect or an interim one
      state->etag.clear();
      state->last_modified.clear();
    } else if (util::starts_with(lower, "location:")) {
      state->location = true;
    } else if (util::starts_with(lower, "etag:")) {
      state->etag = header_value(line.substr(5));
    } else if (util::starts_with(lower, "last-modified:")) {
      state->last_modified = header_value(line.substr(14));
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
      const bool redirect = status >= 300 && status < 400 && state->location;
      state->in_body = status >= 200 && !redirect;
    }
    return bytes;
  }

  // Why the option `what` could not be set, or nothing when it was.
  template<typename Value> std::optional<std::string> set(CURLoption option, Value value, const char* what)
  {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code == CURLE_OK) {
      return std::nullopt;
    }
    return std::string("the HTTP client could not apply its ") + what + " setting (" + curl_easy_strerror(code) + ")";
  }

  // Every setting the client's safety rests on is checked: a library that
  // refuses one must not run the request with its own default instead.
  std::optional<std::string> configure()
  {
    const char* protocols = settings.plain_http == PlainHttp::allowed ? "http,https" : "https";
    curl_blob roots{settings.roots.data(), settings.roots.size(), CURL_BLOB_COPY};
    std::optional<std::string> error;
    // Stops at the first setting that fails.
    const auto apply = [&error](std::optional<std::string> result) {
      if (!error && result) {
        error = std::move(result);
      }
    };
    apply(set(CURLOPT_NOSIGNAL, 1L, "no-signal"));
    apply(set(CURLOPT_ERRORBUFFER, error_buffer, "error buffer"));
    apply(set(CURLOPT_PROTOCOLS_STR, protocols, "allowed protocols"));
    apply(set(CURLOPT_REDIR_PROTOCOLS_STR, "https", "redirect protocols"));
    // Redirects are followed by get(), which checks each hop.
    apply(set(CURLOPT_FOLLOWLOCATION, 0L, "redirect"));
    apply(set(CURLOPT_FAILONERROR, 1L, "error status"));
    apply(set(CURLOPT_ACCEPT_ENCODING, "gzip", "content encoding"));
    apply(set(CURLOPT_USERAGENT, "deniscope/" DENISCOPE_VERSION, "user agent"));
    apply(set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "TLS version"));

    // Only the roots given: no bundle file and no directory of the system.
    apply(set(CURLOPT_SSL_VERIFYPEER, 1L, "certificate verification"));
    apply(set(CURLOPT_SSL_VERIFYHOST, 2L, "host name verification"));
    apply(set(CURLOPT_CAINFO, static_cast<const char*>(nullptr), "certificate file"));
    apply(set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "certificate directory"));
    apply(set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L, "proxy certificate verification"));
    apply(set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L, "proxy host name verification"));
    apply(set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr), "proxy certificate file"));
    apply(set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr), "proxy certificate directory"));
    apply(set(CURLOPT_PROXY_CAINFO_BLOB, &roots, "proxy trusted roots"));

    // An empty proxy or bypass list is explicit, so the library reads no variable itself.
    apply(set(CURLOPT_PROXY, settings.proxy.proxy.c_str(), "proxy"));
    apply(set(CURLOPT_NOPROXY, settings.proxy.no_proxy.c_str(), "proxy bypass"));

    apply(set(CURLOPT_WRITEFUNCTION, &State::on_body, "body reader"));
    apply(set(CURLOPT_WRITEDATA, this, "body reader"));
    apply(set(CURLOPT_HEADERFUNCTION, &State::on_header, "header reader"));
    apply(set(CURLOPT_HEADERDATA, this, "header reader"));
    return error;
  }

  // The roots for a request to `url`: the mirror's own only for the mirror.
  std::optional<std::string> trust_for(const std::string& url)
  {
    const bool mirror = !settings.mirror_roots.empty() && !settings.mirror_origin.empty() &&
                        mirror_origin_of(url) == settings.mirror_origin;
    const std::string& pem = mirror ? mirror_roots_with_builtin() : settings.roots;
    curl_blob roots{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    return set(CURLOPT_CAINFO_BLOB, &roots, "trusted roots");
  }

  const std::string& mirror_roots_with_builtin()
  {
    if (combined_roots.empty()) {
      combined_roots = settings.roots + "\n" + settings.mirror_roots;
    }
    return combined_roots;
  }

  // Why no request can be made at all, or nothing.
  std::optional<HttpsFailure> unusable() const
  {
    if (curl == nullptr) {
      return HttpsFailure{FailureStage::request, "the HTTP client could not be started"};
    }
    if (configuration_error) {
      return HttpsFailure{FailureStage::request, *configuration_error};
    }
    if (settings.timeout.count() <= 0) {
      // The library would take zero as "no time limit".
      return HttpsFailure{FailureStage::request, "a time limit of 0 seconds leaves no time for the request"};
    }
    return std::nullopt;
  }

  // Forgets what the previous hop's answer left.
  void clear_answer()
  {
    body.clear();
    over_limit = false;
    in_body = false;
    location = false;
    etag.clear();
    last_modified.clear();
    error_buffer[0] = '\0';
  }

  // One hop: a GET of `url` within `left` of the time limit, trusting the
  // roots meant for its host. Why it failed, or nothing when an answer is in.
  std::optional<HttpsFailure> request(const std::string& url, std::chrono::milliseconds left)
  {
    clear_answer();
    if (util::termination_signal() != 0) {
      return HttpsFailure{FailureStage::request, "the request was interrupted by a signal"};
    }
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (std::optional<std::string> error = trust_for(url)) {
      return HttpsFailure{FailureStage::request, *error};
    }
    for (const auto option : {CURLOPT_TIMEOUT_MS, CURLOPT_CONNECTTIMEOUT_MS}) {
      if (std::optional<std::string> error = set(option, static_cast<long>(left.count()), "time limit")) {
        return HttpsFailure{FailureStage::request, *error};
      }
    }
    if (std::optional<std::string> error = set(CURLOPT_URL, url.c_str(), "URL")) {
      return HttpsFailure{FailureStage::request, *error};
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      return failure(code);
    }
    return std::nullopt;
  }

  long response_status() const
  {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Where the answer just read, of status `status`, redirects to; nothing
  // when it is the final answer. A 304 answers the validators: never a
  // redirect, whatever it names.
  std::optional<std::string> redirect_target(long status) const
  {
    char* target = nullptr;
    if (status < 300 || status >= 400 || status == 304 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
        target == nullptr) {
      return std::nullopt;
    }
    return std::string(target);
  }

  // The final answer just read, of status `status`, moved out of the state.
  HttpsAnswer take_answer(long status)
  {
    HttpsAnswer answer;
    answer.not_modified = status == 304;
    answer.body = std::move(body);
    answer.etag = std::move(etag);
    answer.last_modified = std::move(last_modified);
    return answer;
  }

  HttpsFailure failure(CURLcode code)
  {
    if (over_limit) {
      return {FailureStage::body, "the response body is larger than " + size_text(settings.body_limit)};
    }
    std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    while (!description.empty() && (description.back() == '\n' || description.back() == '.')) {
      description.pop_back();
    }
    const bool body_failure = code == CURLE_BAD_CONTENT_ENCODING || (in_body && code != CURLE_HTTP_RETURNED_ERROR);
    return {body_failure ? FailureStage::body : FailureStage::request, description};
  }
};

HttpsClient::HttpsClient(HttpsSettings settings) : m_state(std::make_unique<State>())
{
  initialise_curl_once();
  m_state->settings = std::move(settings);
  m_state->curl = curl_easy_init();
  if (m_state->curl != nullptr) {
    m_state->configuration_error = m_state->configure();
  }
}

HttpsClient::~HttpsClient()
{
  if (m_state->curl != nullptr) {
    curl_easy_cleanup(m_state->curl);
  }
}

std::variant<std::string, HttpsFailure> HttpsClient::get(const std::string& url)
{
  std::variant<HttpsAnswer, HttpsFailure> answer = get(url, Validators{});
  if (auto* failure = std::get_if<HttpsFailure>(&answer)) {
    return std::move(*failure);
  }
  return std::move(std::get<HttpsAnswer>(answer).body);
}

std::variant<HttpsAnswer, HttpsFailure> HttpsClient::get(const std::string& url, const Validators& validators)
{
  State& state = *m_state;
  if (std::optional<HttpsFailure> unusable = state.unusable()) {
    return std::move(*unusable);
  }
  const Clock::time_point deadline = Clock::now() + time_limit(state.settings.timeout);
  // The validators go with every hop; the list is taken off the handle again
  // before it is freed, whichever way the request ends.
  const std::optional<HeaderList> headers = validator_headers(validators);
  if (!headers) {
    return HttpsFailure{FailureStage::request, "the HTTP client could not build the request headers"};
  }
  if (std::optional<std::string> error = state.set(CURLOPT_HTTPHEADER, headers->get(), "request header")) {
    return HttpsFailure{FailureStage::request, *error};
  }
  const HeaderReset header_reset{state.curl};
  std::string current = url;
  for (long hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return HttpsFailure{FailureStage::request, "the time limit expired while following redirects"};
    }
    if (std::optional<HttpsFailure> failed = state.request(current, left)) {
      return std::move(*failed);
    }
    const long status = state.response_status();
    std::optional<std::string> target = state.redirect_target(status);
    if (!target) {
      return state.take_answer(status);
    }
    if (std::optional<HttpsFailure> refused = redirect_refusal(hop, *target)) {
      return std::move(*refused);
    }
    current = std::move(*target);
  }
}

} // namespace permissions
