#pragma once

// The client of AWS's public Service Authorization Reference: the index of
// services, then the one service document that it points to. Each document is
// kept between runs (reference_store.h): a copy younger than a day is used
// without a request, an older one is confirmed with a conditional request,
// and one of any age stands in when the reference cannot be reached.

#include "permissions/service_reference.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// AWS's endpoint in us-east-1. The environment variable
// DENISCOPE_REFERENCE_URL replaces it for tests and mirrors, and
// DENISCOPE_REFERENCE_CA_FILE adds the PEM certificates of a file to the
// built-in roots; nothing else about the client can be configured.
inline constexpr std::string_view default_reference_base_url = "https://servicereference.us-east-1.amazonaws.com/";
inline constexpr std::string_view reference_index_path = "v1/service-list.json";
inline constexpr std::size_t reference_body_limit = 2 * 1024 * 1024;

// The base URL in force: the default, or DENISCOPE_REFERENCE_URL when set and
// non-empty. That must be an https URL (http only for 127.0.0.1, ::1 and
// localhost) without user, query or fragment, ending with "/".
util::Result<std::string> reference_base_url();

// A whole number of seconds as a request timeout; values beyond the clock's
// range are its longest duration.
std::chrono::seconds reference_timeout(std::uint64_t seconds);

// Whether the index of the reference can be read: one request.
[[nodiscard]] util::Status reach_service_reference(std::chrono::seconds timeout);

// The error of `fetch_service_reference` when the index lists no such
// service: the reference answered, and the service does not exist.
std::string missing_service_error(std::string_view service);

// The document of one service, by its prefix (validated and lower-cased by
// the caller). At most two requests, each limited to `timeout`; every failure
// is one sentence, and nothing is retried. When a saved copy stood in for a
// reference that could not be reached, a note saying so and how old the copy
// is goes to `notes`.
util::Result<ServiceReference> fetch_service_reference(std::string_view service, std::chrono::seconds timeout,
                                                       std::vector<std::string>& notes);
util::Result<ServiceReference> fetch_service_reference(std::string_view service, std::chrono::seconds timeout);

} // namespace permissions
