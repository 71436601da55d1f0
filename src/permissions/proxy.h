#pragma once

// Proxy settings from the environment, in the conventional variables. The
// HTTPS client sets them explicitly, so the HTTP library's own (different)
// reading of the environment never applies.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace permissions {

struct ProxySettings
{
  std::string proxy;    // empty: connect directly
  std::string no_proxy; // hosts that bypass the proxy; empty: none

  bool operator==(const ProxySettings&) const = default;
};

// A variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The proxy is the first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy that holds a usable proxy URL; the bypass list is
// NO_PROXY, or else no_proxy. Empty values count as unset.
ProxySettings proxy_settings(const EnvironmentLookup& lookup);
ProxySettings proxy_settings_from_environment();

// A URL that the HTTP library can use as a proxy: a host, with no scheme or
// with one of http, https, socks4, socks4a, socks5, socks5h.
bool is_usable_proxy_url(std::string_view url);

} // namespace permissions
