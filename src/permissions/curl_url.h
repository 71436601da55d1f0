#pragma once

// libcurl's parsed URLs, owned, and the parts read from them.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace permissions {

struct CurlUrlDeleter
{
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A handle from curl_url(); cleaned up when dropped.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed URL (`flags` as curl_url_get takes them); empty when
// it is absent.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

} // namespace permissions
