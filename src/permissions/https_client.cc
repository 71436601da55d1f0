#include "permissions/https_client.h"

#include "util/signal_watch.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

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

} // namespace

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
    if (util::starts_with(line, "HTTP/")) {
      state->location = false; // a new answer, after a redirect or an interim one
    } else if (util::starts_with(util::to_lower_ascii(line.substr(0, 9)), "location:")) {
      state->location = true;
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
      const bool redirect = status >= 300 && status < 400 && state->location;
      state->in_body = status >= 200 && !redirect;
    }
    return bytes;
  }

  void configure()
  {
    const curl_off_t timeout_ms =
        std::min<curl_off_t>(settings.timeout.count(), curl_off_t{1} << 30) * curl_off_t{1000};
    curl_blob roots{settings.roots.data(), settings.roots.size(), CURL_BLOB_COPY};
    const char* protocols = settings.plain_http == PlainHttp::allowed ? "http,https" : "https";

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "deniscope/" DENISCOPE_VERSION);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));

    // Only the roots given: no bundle file and no directory of the system.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &roots);

    // An empty proxy or bypass list is explicit, so the library reads no variable itself.
    curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, settings.proxy.no_proxy.c_str());

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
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
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
      description = "refused a redirect to a URL that is not https (" + description + ")";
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
    m_state->configure();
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
  State& state = *m_state;
  if (state.curl == nullptr) {
    return HttpsFailure{FailureStage::request, "the HTTP client could not be started"};
  }
  if (state.settings.timeout.count() <= 0) {
    // The library would take zero as "no time limit".
    return HttpsFailure{FailureStage::request, "a time limit of 0 seconds leaves no time for the request"};
  }
  state.body.clear();
  state.over_limit = false;
  state.in_body = false;
  state.location = false;
  state.error_buffer[0] = '\0';
  if (util::termination_signal() != 0) {
    return HttpsFailure{FailureStage::request, "the request was interrupted by a signal"};
  }
  curl_easy_setopt(state.curl, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
  curl_easy_setopt(state.curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(state.curl, CURLOPT_URL, url.c_str());
  const CURLcode code = curl_easy_perform(state.curl);
  if (code != CURLE_OK) {
    return state.failure(code);
  }
  return std::move(state.body);
}

} // namespace permissions
