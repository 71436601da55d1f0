#include "permissions/curl_url.h"

namespace permissions {

std::string url_part(CURLU* url, CURLUPart part, unsigned flags)
{
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return {};
  }
  std::string value(text);
  curl_free(text);
  return value;
}

} // namespace permissions
