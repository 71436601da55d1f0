#include "permissions/reference_client.h"

#include "permissions/ca_roots.h"
#include "permissions/curl_url.h"
#include "permissions/https_client.h"
#include "permissions/proxy.h"
#include "permissions/reference_store.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

namespace permissions {
namespace {

constexpr std::size_t ca_file_limit = 8 * 1024 * 1024;

const std::string retrieve_failure = "Could not retrieve AWS Service Authorization Reference: ";
const std::string read_failure = "Could not read AWS Service Authorization Reference: ";

struct FileCloser
{
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The roots of DENISCOPE_REFERENCE_CA_FILE, empty when it is not set.
util::Result<std::string> mirror_roots()
{
  std::string roots;
  const char* path = std::getenv("DENISCOPE_REFERENCE_CA_FILE");
  if (path == nullptr || *path == '\0') {
    return roots;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    return util::fail(std::string("cannot open DENISCOPE_REFERENCE_CA_FILE ") + path + ": " + std::strerror(errno));
  }
  const std::size_t start = roots.size();
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    roots.append(buffer, count);
    if (roots.size() - start > ca_file_limit) {
      return util::fail(std::string("DENISCOPE_REFERENCE_CA_FILE ") + path + " is larger than 8 MiB");
    }
  }
  if (std::ferror(file.get())) {
    return util::fail(std::string("cannot read DENISCOPE_REFERENCE_CA_FILE ") + path);
  }
  return roots;
}

struct BaseUrl
{
  std::string url;
  bool plain_http = false;
};

util::Result<BaseUrl> configured_base_url()
{
  const char* configured = std::getenv("DENISCOPE_REFERENCE_URL");
  if (configured == nullptr || *configured == '\0') {
    return BaseUrl{std::string(default_reference_base_url), false};
  }
  const std::string base(configured);
  const auto refuse = [] {
    return util::fail("DENISCOPE_REFERENCE_URL must be an https URL ending with \"/\" (http only for 127.0.0.1, "
                      "::1 or localhost), without user, query or fragment");
  };
  const CurlUrl url(curl_url());
  if (!url || base.back() != '/' || base.find_first_of("?#") != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return refuse();
  }
  if (!url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_PASSWORD).empty()) {
    return refuse();
  }
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string host = util::to_lower_ascii(url_part(url.get(), CURLUPART_HOST));
  const bool loopback = host == "127.0.0.1" || host == "[::1]" || host == "localhost";
  if (scheme == "https") {
    return BaseUrl{base, false};
  }
  if (scheme == "http" && loopback) {
    return BaseUrl{base, true};
  }
  return refuse();
}

// Whether `origin` (see mirror_origin_of) is one of AWS's own hosts, which
// only the built-in roots may vouch for.
bool is_aws_origin(const std::string& origin)
{
  const std::string aws = mirror_origin_of(std::string(default_reference_base_url));
  if (origin == aws) {
    return true;
  }
  const std::size_t port = origin.rfind(':');
  const std::string host = origin.substr(0, port);
  return host.ends_with(".amazonaws.com") || host.ends_with(".amazonaws.com.") || host.ends_with("://amazonaws.com");
}

// Where the documents of one call come from: the network and, unless turned
// off, the copies saved by earlier runs.
struct Sources
{
  HttpsClient& client;
  std::optional<ReferenceStore>& store;
  std::int64_t now = 0;
  // Set when a saved copy stood in for a document that could not be fetched:
  // the age of the oldest such copy, none when its time is not believable.
  std::optional<std::optional<std::int64_t>> stale_age;
  std::string unreachable;
};

// The age of a copy in words: minutes under two hours, hours under two days.
std::string age_text(std::int64_t seconds)
{
  const auto plural = [](std::int64_t count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  if (seconds < 2 * 3600) {
    return plural(seconds / 60, "minute");
  }
  if (seconds < 2 * 86400) {
    return plural(seconds / 3600, "hour");
  }
  return plural(seconds / 86400, "day");
}

// "a copy saved 2 days ago", or "a copy of unknown age".
std::string copy_words(const std::optional<std::int64_t>& age)
{
  return age ? "a copy saved " + age_text(*age) + " ago" : "a copy of unknown age";
}

// Whether age `a` (none: unknown, the oldest of all) is older than `b`.
bool older(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b)
{
  return !a ? b.has_value() : b && *a > *b;
}

// One document at `url`, read by `read`. A fresh saved copy is used as it is;
// an older one is sent as validators and kept on "not modified"; a new body
// replaces it. A copy that does not read is dropped and fetched again.
template<typename T>
util::Result<T> fetch_document(Sources& sources, const std::string& url, const std::string& name,
                               std::optional<T> (*read)(std::string_view), const std::string& unreadable)
{
  std::optional<StoredDocument> copy;
  std::optional<T> held;
  if (sources.store) {
    copy = sources.store->load(name, url);
    if (copy) {
      held = read(copy->body);
      if (!held) {
        sources.store->discard(name);
        copy.reset();
      }
    }
  }
  const std::int64_t fresh_for = std::chrono::seconds(reference_fresh_for).count();
  const std::optional<std::int64_t> age = copy ? copy_age(*copy, sources.now) : std::nullopt;
  if (held && age && *age < fresh_for) {
    return std::move(*held);
  }

  Validators validators;
  if (copy) {
    validators = {copy->etag, copy->last_modified};
  }
  std::variant<HttpsAnswer, HttpsFailure> answer = sources.client.get(url, validators);
  if (const auto* failure = std::get_if<HttpsFailure>(&answer)) {
    const std::string& prefix = failure->stage == FailureStage::request ? retrieve_failure : read_failure;
    if (!held) {
      // Where it tried, that no saved copy could stand in, and how to use a
      // mirror instead.
      return util::fail(prefix + failure->description + " (tried " + util::single_line(url) +
                        "; no saved copy; for a mirror set DENISCOPE_REFERENCE_URL, and DENISCOPE_REFERENCE_CA_FILE "
                        "for its CA)");
    }
    if (!sources.stale_age || older(age, *sources.stale_age)) {
      sources.stale_age = age;
      sources.unreachable = failure->description;
    }
    return std::move(*held);
  }
  HttpsAnswer& got = std::get<HttpsAnswer>(answer);
  if (got.not_modified) {
    if (!held) {
      return util::fail(read_failure + "the server answered \"not modified\" to a request for a new copy");
    }
    copy->fetched_at = sources.now;
    copy->etag = got.etag.empty() ? copy->etag : got.etag;
    copy->last_modified = got.last_modified.empty() ? copy->last_modified : got.last_modified;
    // The copy kept is the one read above, from the user's own file.
    sources.store->save(name, *copy);
    return std::move(*held);
  }
  if (!util::is_valid_utf8(got.body)) {
    return util::fail(read_failure + "the response body is not valid UTF-8");
  }
  std::optional<T> value = read(got.body);
  if (!value) {
    return util::fail(unreadable);
  }
  if (sources.store) {
    sources.store->save(name, StoredDocument{url, sources.now, std::move(got.etag), std::move(got.last_modified),
                                             std::move(got.body)});
  }
  return std::move(*value);
}

} // namespace

util::Result<std::string> reference_base_url()
{
  util::Result<BaseUrl> base = configured_base_url();
  if (!base) {
    return util::fail(base.error());
  }
  return std::move(base->url);
}

namespace {

// The client of one lookup, and the base URL that its requests start with.
struct ReferenceSession
{
  ReferenceSession(BaseUrl base_url, HttpsSettings settings) : base(std::move(base_url)), client(std::move(settings)) {}

  BaseUrl base;
  HttpsClient client;
};

util::Result<std::unique_ptr<ReferenceSession>> open_session(std::chrono::seconds timeout)
{
  util::Result<BaseUrl> base = configured_base_url();
  if (!base) {
    return util::fail(retrieve_failure + base.error());
  }
  util::Result<std::string> extra_roots = mirror_roots();
  if (!extra_roots) {
    return util::fail(retrieve_failure + extra_roots.error());
  }
  HttpsSettings settings;
  settings.timeout = timeout;
  settings.roots = std::string(builtin_ca_roots());
  // The roots of the CA file vouch for the configured mirror only: never for
  // AWS's own hosts, nor for wherever a redirect leads.
  const std::string origin = mirror_origin_of(base->url);
  if (!extra_roots->empty() && !origin.empty() && !is_aws_origin(origin)) {
    settings.mirror_roots = std::move(*extra_roots);
    settings.mirror_origin = origin;
  }
  settings.proxy = proxy_settings_from_environment();
  settings.body_limit = reference_body_limit;
  // Only a loopback mirror can be plain http; every URL requested starts with the base.
  settings.plain_http = base->plain_http ? PlainHttp::allowed : PlainHttp::refused;
  return std::make_unique<ReferenceSession>(std::move(*base), std::move(settings));
}

std::int64_t seconds_now()
{
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

util::Result<std::vector<ServiceIndexEntry>> fetch_index(ReferenceSession& session, Sources& sources)
{
  return fetch_document(sources, session.base.url + std::string(reference_index_path), "service-list.json",
                        &read_service_index, "AWS returned an unreadable service-reference index.");
}

} // namespace

std::string missing_service_error(std::string_view service)
{
  return "AWS Service Authorization Reference has no service named " + std::string(service) + ".";
}

std::chrono::seconds reference_timeout(std::uint64_t seconds)
{
  // A value beyond the signed range would turn negative, and fail at once.
  constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, longest)));
}

util::Status reach_service_reference(std::chrono::seconds timeout)
{
  util::Result<std::unique_ptr<ReferenceSession>> session = open_session(timeout);
  if (!session) {
    return util::fail(session.error());
  }
  // Whether the reference answers now: a saved copy would not tell.
  std::optional<ReferenceStore> no_store;
  const std::int64_t now = seconds_now();
  Sources sources{(*session)->client, no_store, now, std::nullopt, {}};
  util::Result<std::vector<ServiceIndexEntry>> index = fetch_index(**session, sources);
  if (!index) {
    // What the other commands will fall back on, if anything.
    std::string error = index.error();
    const std::string& base = (*session)->base.url;
    if (std::optional<ReferenceStore> store = ReferenceStore::for_base_url(base)) {
      if (std::optional<StoredDocument> copy = store->load("service-list.json", base + std::string(reference_index_path))) {
        std::string words = copy_words(copy_age(*copy, now));
        words[0] = 'A';
        error += " " + words + " stands in for it.";
      }
    }
    return util::fail(error);
  }
  return util::Done{};
}

namespace {

util::Result<ServiceReference> fetch_with_store(ReferenceSession& session, std::optional<ReferenceStore>& store,
                                                std::string_view service, std::vector<std::string>& notes)
{
  const BaseUrl& base = session.base;
  Sources sources{session.client, store, seconds_now(), std::nullopt, {}};
  util::Result<std::vector<ServiceIndexEntry>> index = fetch_index(session, sources);
  if (!index) {
    return util::fail(index.error());
  }
  const ServiceIndexEntry* entry = nullptr;
  for (const ServiceIndexEntry& candidate : *index) {
    if (candidate.service == service) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    return util::fail(missing_service_error(service));
  }
  // The document is fetched only from the endpoint in force, whatever the index says.
  if (!util::starts_with(entry->url, base.url)) {
    return util::fail("AWS service-reference index returned an unexpected URL.");
  }

  util::Result<ServiceReference> document =
      fetch_document(sources, entry->url, std::string(service) + ".json", &read_service_reference,
                     "AWS returned unreadable authorization data for " + std::string(service) + ".");
  if (!document) {
    return util::fail(document.error());
  }
  if (util::to_lower_ascii(document->Name) != util::to_lower_ascii(service)) {
    return util::fail("AWS service-reference response did not match the requested service.");
  }
  if (sources.stale_age) {
    notes.push_back("The AWS Service Authorization Reference could not be reached (" + sources.unreachable + "); " +
                    copy_words(*sources.stale_age) + " was used.");
  }
  return std::move(*document);
}

} // namespace

util::Result<ServiceReference> fetch_service_reference(std::string_view service, std::chrono::seconds timeout)
{
  std::vector<std::string> notes;
  return fetch_service_reference(service, timeout, notes);
}

util::Result<ServiceReference> fetch_service_reference(std::string_view service, std::chrono::seconds timeout,
                                                       std::vector<std::string>& notes)
{
  util::Result<std::unique_ptr<ReferenceSession>> session = open_session(timeout);
  if (!session) {
    return util::fail(session.error());
  }
  std::optional<ReferenceStore> store = ReferenceStore::for_base_url((*session)->base.url);
  util::Result<ServiceReference> document = fetch_with_store(**session, store, service, notes);
  // A directory or copy that someone else could have written was not used
  // and the reference was asked instead: the one note of the lookup says so.
  if (store && !store->refusal().empty()) {
    notes.push_back(store->refusal());
  }
  return document;
}

} // namespace permissions
