// libcurl, loaded when the first HTTPS request is made. Linking it directly
// maps some thirty libraries (TLS, HTTP/2, IDN, compression, directory and
// Kerberos clients) into every run of this program, which costs more than the
// whole analysis of a typical denial; only the Service Authorization
// Reference check needs them. These definitions stand in for the few libcurl
// functions the client calls and forward each to the library, opened once.
// When it cannot be opened, every call fails and the check reports the
// reference as unavailable.

// The definitions below must not meet the argument-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace {

struct CurlApi
{
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  CURLU* (*url)() = nullptr;
  void (*url_cleanup)(CURLU*) = nullptr;
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
  void (*free)(void*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  bool loaded = false;
};

template<typename T> bool resolve(void* library, const char* name, T& target)
{
  target = reinterpret_cast<T>(dlsym(library, name));
  return target != nullptr;
}

const CurlApi& api()
{
  static CurlApi loaded_api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    CurlApi a;
    a.loaded = resolve(library, "curl_global_init", a.global_init) && resolve(library, "curl_easy_init", a.easy_init) &&
               resolve(library, "curl_easy_setopt", a.easy_setopt) &&
               resolve(library, "curl_easy_getinfo", a.easy_getinfo) &&
               resolve(library, "curl_easy_perform", a.easy_perform) &&
               resolve(library, "curl_easy_cleanup", a.easy_cleanup) &&
               resolve(library, "curl_easy_strerror", a.easy_strerror) && resolve(library, "curl_url", a.url) &&
               resolve(library, "curl_url_cleanup", a.url_cleanup) && resolve(library, "curl_url_get", a.url_get) &&
               resolve(library, "curl_url_set", a.url_set) && resolve(library, "curl_free", a.free) &&
               resolve(library, "curl_slist_append", a.slist_append) &&
               resolve(library, "curl_slist_free_all", a.slist_free_all);
    if (a.loaded) {
      loaded_api = a;
    }
  });
  return loaded_api;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
  return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
  return api().loaded ? api().easy_init() : nullptr;
}

// The option number tells the type of its one argument, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
  if (!api().loaded) {
    return CURLE_FAILED_INIT;
  }
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = api().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = api().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Function pointers travel as themselves; any function pointer type will do.
    result = api().easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = api().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = api().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every information item is read through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
  if (!api().loaded) {
    return CURLE_FAILED_INIT;
  }
  va_list args;
  va_start(args, info);
  void* target = va_arg(args, void*);
  va_end(args);
  return api().easy_getinfo(handle, info, target);
}

CURLcode curl_easy_perform(CURL* handle)
{
  return api().loaded ? api().easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle)
{
  if (api().loaded) {
    api().easy_cleanup(handle);
  }
}

const char* curl_easy_strerror(CURLcode code)
{
  return api().loaded ? api().easy_strerror(code) : "the HTTPS library (libcurl) could not be loaded";
}

CURLU* curl_url()
{
  return api().loaded ? api().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
  if (api().loaded) {
    api().url_cleanup(handle);
  }
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
  return api().loaded ? api().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
  return api().loaded ? api().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* pointer)
{
  if (api().loaded) {
    api().free(pointer);
  }
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
  return api().loaded ? api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
  if (api().loaded) {
    api().slist_free_all(list);
  }
}

} // extern "C"
