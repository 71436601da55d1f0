#pragma once

// Copies of the Service Authorization Reference kept between runs, so that a
// second `permissions` of the same service downloads nothing. One directory
// per base URL under $XDG_CACHE_HOME/deniscope/ (or ~/.cache/deniscope/), one
// file per document, each replaced whole. Nothing here ever fails a command:
// a copy that cannot be read or written is simply not there.
//
// The copies decide what the reports say, so only the user may have written
// them: both directories must be real directories (not symbolic links) of the
// user that no one else can write to, and a copy a regular file of the user
// that no one else can write to, of a size a copy can have. Anything else
// (a link, a pipe, another owner) is refused: the store is then not used for
// the rest of the lookup, and refusal() says why.

#include "util/fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace permissions {

// A copy becomes stale after a day: AWS takes up to that long to publish a change.
inline constexpr std::chrono::hours reference_fresh_for{24};
// No copy was fetched before this time (2020-01-01T00:00:00Z, seconds since the epoch).
inline constexpr std::int64_t earliest_fetch_time = 1577836800;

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

// How many seconds ago the copy was fetched, as of `now`; none when its time
// is before earliest_fetch_time or after `now`, which no real fetch has: such
// a copy is stale, of unknown age.
std::optional<std::int64_t> copy_age(const StoredDocument& document, std::int64_t now);

class ReferenceStore
{
public:
  // The store of one base URL, or none when DENISCOPE_NO_CACHE=1 or there is
  // no usable XDG_CACHE_HOME or HOME. The directories that exist already are
  // checked now; nothing is created until a save.
  static std::optional<ReferenceStore> for_base_url(std::string_view base_url);

  // The copy saved under `name` for `url`, if there is one that reads whole.
  std::optional<StoredDocument> load(std::string_view name, std::string_view url);
  // Replaces the copy under `name`; a failure leaves the previous one or none.
  void save(std::string_view name, const StoredDocument& document);
  void discard(std::string_view name);

  // Why the copies are not used: a sentence naming the directory or file
  // that was refused, or empty while the store is in use. Once it is set,
  // load, save and discard do nothing.
  const std::string& refusal() const { return m_refusal; }

  const std::string& directory() const { return m_directory; }

private:
  ReferenceStore(std::string cache_home, std::string directory_name);

  // The directory of this base URL, opened (and, with `create`, made) and
  // checked; false when it is not there or was refused.
  bool open_directory(bool create);
  void refuse(const std::string& path, std::string_view problem);

  std::string m_cache_home;     // XDG_CACHE_HOME or ~/.cache
  std::string m_directory_name; // this base URL's directory inside deniscope/
  std::string m_directory;      // its whole path
  util::Fd m_directory_fd;
  std::string m_refusal;
};

} // namespace permissions
