// Saved copies of the reference, as read back from the user's cache: a file
// that reads gives a copy whose own text reads back to the same copy.
#include "fuzz_support.h"
#include "permissions/reference_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<permissions::StoredDocument> copy = permissions::read_stored_document(input);
  if (!copy) {
    return 0;
  }
  const std::string text = permissions::stored_document_text(*copy);
  const std::optional<permissions::StoredDocument> again = permissions::read_stored_document(text);
  fuzz::check(again.has_value(), "a copy's own text does not read", text);
  fuzz::check(again->url == copy->url && again->fetched_at == copy->fetched_at && again->etag == copy->etag &&
                  again->last_modified == copy->last_modified && again->body == copy->body,
              "a copy reads back differently", text);
  // Whatever time a copy says it was fetched, its age is believable or unknown.
  constexpr std::int64_t now = 1'900'000'000;
  const std::optional<std::int64_t> age = permissions::copy_age(*copy, now);
  fuzz::check(!age || (*age >= 0 && *age <= now - permissions::earliest_fetch_time), "an unbelievable age", text);
  return 0;
}
