#include "permissions/proxy.h"

#include "permissions/curl_url.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace permissions {
namespace {

struct CurlTextDeleter
{
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> non_empty(const EnvironmentLookup& lookup, const char* name)
{
  std::optional<std::string> value = lookup(name);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

} // namespace

bool is_usable_proxy_url(std::string_view url)
{
  if (url.empty()) {
    return false;
  }
  const CurlUrl parsed(curl_url());
  if (!parsed) {
    return false;
  }
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const std::unique_ptr<char, CurlTextDeleter> host_owner(host);
  if (host_owner == nullptr || *host_owner == '\0') {
    return false;
  }
  if (text.find("://") == std::string::npos) {
    return true; // the HTTP library takes a proxy without a scheme as http
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return false;
  }
  const std::unique_ptr<char, CurlTextDeleter> scheme_owner(scheme);
  const std::string_view name(scheme);
  constexpr std::array<std::string_view, 6> supported = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  for (std::string_view candidate : supported) {
    if (name == candidate) {
      return true;
    }
  }
  return false;
}

ProxySettings proxy_settings(const EnvironmentLookup& lookup)
{
  ProxySettings settings;
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    std::optional<std::string> value = non_empty(lookup, name);
    if (value && is_usable_proxy_url(*value)) {
      settings.proxy = std::move(*value);
      break;
    }
  }
  std::optional<std::string> bypass = non_empty(lookup, "NO_PROXY");
  if (!bypass) {
    bypass = non_empty(lookup, "no_proxy");
  }
  settings.no_proxy = bypass.value_or("");
  return settings;
}

ProxySettings proxy_settings_from_environment()
{
  return proxy_settings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  });
}

} // namespace permissions
