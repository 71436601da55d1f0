#pragma once

// Copies of the Service Authorization Reference kept between runs, so that a
// second `permissions` of the same service downloads nothing. One directory
// per base URL under $XDG_CACHE_HOME/deniscope/ (or ~/.cache/deniscope/), one
// file per document, each replaced whole. Nothing here ever fails a command:
// a copy that cannot be read or written is simply not there.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace permissions {

// A copy becomes stale after a day: AWS takes up to that long to publish a change.
inline constexpr std::chrono::hours reference_fresh_for{24};

struct StoredDocument
{
  std::string url; // the URL it was fetched from; a copy is served for that URL only
  std::int64_t fetched_at = 0; // seconds since the epoch, when last fetched or confirmed
  std::string etag;
  std::string last_modified;
  std::string body;
};

// The file of a copy: a few "key value" lines, an empty line, the body.
std::string stored_document_text(const StoredDocument& document);
// The copy in such a file, or none when any part of it is missing or malformed.
std::optional<StoredDocument> read_stored_document(std::string_view text);

class ReferenceStore
{
public:
  // The store of one base URL, or none when DENISCOPE_NO_CACHE=1 or there is
  // no usable XDG_CACHE_HOME or HOME. Nothing is created until a save.
  static std::optional<ReferenceStore> for_base_url(std::string_view base_url);

  // The copy saved under `name` for `url`, if there is one that reads whole.
  std::optional<StoredDocument> load(std::string_view name, std::string_view url) const;
  // Replaces the copy under `name`; a failure leaves the previous one or none.
  void save(std::string_view name, const StoredDocument& document) const;
  void discard(std::string_view name) const;

  const std::string& directory() const { return m_directory; }

private:
  explicit ReferenceStore(std::string root, std::string directory)
      : m_root(std::move(root)), m_directory(std::move(directory))
  {
  }
  std::string path_of(std::string_view name) const;

  std::string m_root;      // the program's cache directory
  std::string m_directory; // this base URL's directory inside it
};

} // namespace permissions
