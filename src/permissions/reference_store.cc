#include "permissions/reference_store.h"

#include "permissions/reference_client.h"
#include "runner/fd.h"
#include "util/output.h"
#include "util/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace permissions {
namespace {

constexpr std::string_view magic = "deniscope reference copy 1\n";
// A body is at most the response limit; the lines before it are short.
constexpr std::size_t header_limit = 16 * 1024;

// A copy is written to ".NAME.XXXXXX" and renamed into place within a
// moment; one older than this was left by a program that was killed.
constexpr std::time_t abandoned_after_seconds = 3600;

// Removes the temporary files of `directory` that were abandoned.
void remove_abandoned_temporaries(const std::string& directory)
{
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) {
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    // ".", "..", and ".NAME" without ".XXXXXX" are not ours to remove.
    const std::size_t suffix = name.rfind('.');
    if (name.size() < 9 || name.front() != '.' || suffix == 0 || suffix == std::string_view::npos ||
        name.size() - suffix != 7) {
      continue;
    }
    const std::string path = directory + "/" + std::string(name);
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtime > abandoned_after_seconds) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(entries);
}

// An absolute path from the variable, or none.
std::optional<std::string> absolute_directory(const char* name)
{
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  std::string path(value);
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// FNV-1a: a short, stable directory name for a base URL. The URL itself is
// also kept in every copy and checked, so two URLs never share a copy.
std::string url_digest(std::string_view url)
{
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : url) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool is_safe_name(std::string_view name)
{
  if (name.empty() || name.size() > 100 || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// The whole file, if it is a regular file no larger than `limit`.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit)
{
  runner::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status = {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::size_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    util::Result<std::size_t> count = runner::read_some(file.get(), text.data() + filled, text.size() - filled);
    if (!count || *count == 0) {
      return std::nullopt;
    }
    filled += *count;
  }
  return text;
}

// Takes "<key> <value>\n" off the front of `text`.
std::optional<std::string> take_line(std::string_view& text, std::string_view key)
{
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end > header_limit) {
    return std::nullopt;
  }
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
    return std::nullopt;
  }
  return std::string(line.substr(key.size() + 1));
}

bool has_line_break(std::string_view text)
{
  return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::optional<ReferenceStore> ReferenceStore::for_base_url(std::string_view base_url)
{
  const char* off = std::getenv("DENISCOPE_NO_CACHE");
  if (off != nullptr && std::string_view(off) == "1") {
    return std::nullopt;
  }
  std::optional<std::string> cache_home = absolute_directory("XDG_CACHE_HOME");
  if (!cache_home) {
    std::optional<std::string> home = absolute_directory("HOME");
    if (!home) {
      return std::nullopt;
    }
    cache_home = (*home == "/" ? "" : *home) + "/.cache";
  }
  std::string root = (*cache_home == "/" ? "" : *cache_home) + "/deniscope";
  std::string directory = root + "/" + url_digest(base_url);
  return ReferenceStore(std::move(root), std::move(directory));
}

std::string ReferenceStore::path_of(std::string_view name) const
{
  return is_safe_name(name) ? m_directory + "/" + std::string(name) : std::string();
}

std::string stored_document_text(const StoredDocument& document)
{
  std::string text(magic);
  text += "url " + document.url + "\n";
  text += "fetched " + std::to_string(document.fetched_at) + "\n";
  text += "etag " + document.etag + "\n";
  text += "last-modified " + document.last_modified + "\n\n";
  text += document.body;
  return text;
}

std::optional<StoredDocument> read_stored_document(std::string_view text)
{
  if (!util::starts_with(text, magic)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(magic.size());
  std::optional<std::string> url = take_line(rest, "url");
  std::optional<std::string> fetched = take_line(rest, "fetched");
  std::optional<std::string> etag = take_line(rest, "etag");
  std::optional<std::string> last_modified = take_line(rest, "last-modified");
  if (!url || !fetched || !etag || !last_modified || !util::starts_with(rest, "\n")) {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(fetched->c_str(), &end, 10);
  if (fetched->empty() || *end != '\0' || errno != 0) {
    return std::nullopt;
  }
  return StoredDocument{std::move(*url), seconds, std::move(*etag), std::move(*last_modified), std::string(rest)};
}

std::optional<StoredDocument> ReferenceStore::load(std::string_view name, std::string_view url) const
{
  const std::string path = path_of(name);
  if (path.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> file = read_small_file(path, reference_body_limit + header_limit);
  if (!file) {
    return std::nullopt;
  }
  std::optional<StoredDocument> document = read_stored_document(*file);
  if (!document || document->url != url) {
    return std::nullopt;
  }
  return document;
}

void ReferenceStore::save(std::string_view name, const StoredDocument& document) const
{
  const std::string path = path_of(name);
  if (path.empty() || has_line_break(document.url) || has_line_break(document.etag) ||
      has_line_break(document.last_modified) || document.body.size() > reference_body_limit) {
    return;
  }
  // Private to the user: the directories are made 0700, the files 0600.
  for (const std::string& directory : {m_root.substr(0, m_root.rfind('/')), m_root, m_directory}) {
    if (!directory.empty() && ::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      return;
    }
  }
  remove_abandoned_temporaries(m_directory);
  std::string temporary = m_directory + "/." + std::string(name) + ".XXXXXX";
  runner::Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) {
    return;
  }
  const bool written = util::write_all(file.get(), stored_document_text(document)).ok();
  const bool closed = ::close(file.release()) == 0;
  // The rename puts the whole file in place at once: a reader sees the old copy or the new one.
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

void ReferenceStore::discard(std::string_view name) const
{
  const std::string path = path_of(name);
  if (!path.empty()) {
    ::unlink(path.c_str());
  }
}

} // namespace permissions
