#include "permissions/reference_store.h"

#include "permissions/reference_client.h"
#include "util/output.h"
#include "util/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace permissions {
namespace {

constexpr std::string_view magic = "deniscope reference copy 1\n";
// A body is at most the response limit; the lines before it are short.
constexpr std::size_t header_limit = 16 * 1024;
constexpr std::string_view program_directory = "deniscope";

// A copy is written to ".NAME.XXXXXX" and renamed into place within a
// moment; one older than this was left by a program that was killed.
constexpr std::time_t abandoned_after_seconds = 3600;
constexpr std::size_t temporary_suffix_size = 6;
constexpr std::string_view temporary_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The names of copies: the index and one document per service.
bool is_copy_name(std::string_view name)
{
  if (name.empty() || name.size() > 100 || name.front() == '.' || !name.ends_with(".json")) {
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

// Whether `name` is one that save() gives its temporary files: ".", the name
// of a copy, ".", six letters or digits.
bool is_temporary_name(std::string_view name)
{
  if (name.size() < 2 + temporary_suffix_size || name.front() != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(name.size() - temporary_suffix_size);
  const std::size_t dot = name.size() - temporary_suffix_size - 1;
  return name[dot] == '.' && suffix.find_first_not_of(temporary_alphabet) == std::string_view::npos &&
         is_copy_name(name.substr(1, dot - 1));
}

// What is wrong with a directory or file described by `status` as the
// user's own, or nothing.
std::optional<std::string_view> ownership_problem(const struct stat& status)
{
  if (status.st_uid != ::geteuid()) {
    return "belongs to another user";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "is writable by its group or by others";
  }
  return std::nullopt;
}

// What `name` in `directory` is, for a refusal when it could not be opened.
std::string opening_problem(int directory, const char* name, int error, bool want_directory)
{
  struct stat status = {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) {
      return "is a symbolic link";
    }
    if (want_directory && !S_ISDIR(status.st_mode)) {
      return "is not a directory";
    }
    if (!want_directory && !S_ISREG(status.st_mode)) {
      return "is not a regular file";
    }
  }
  return "could not be opened: " + util::error_text(error);
}

// Six random letters or digits for a temporary name.
std::string temporary_suffix()
{
  unsigned char bytes[temporary_suffix_size] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Unlikely; the name only needs to differ from a concurrent writer's.
    std::uint64_t mixed = static_cast<std::uint64_t>(std::time(nullptr)) * 1000003U ^
                          static_cast<std::uint64_t>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&bytes);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mixed);
      mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte ^= static_cast<unsigned char>(mixed >> 56);
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix.push_back(temporary_alphabet[byte % temporary_alphabet.size()]);
  }
  return suffix;
}

// Removes the temporary files of `directory` that were abandoned: only names
// of the program's own pattern, regular files of the user, older than an hour.
void remove_abandoned_temporaries(int directory)
{
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return;
  }
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_temporary_name(entry->d_name)) {
      continue;
    }
    struct stat status;
    if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid() && now - status.st_mtime > abandoned_after_seconds) {
      ::unlinkat(directory, entry->d_name, 0);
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

// The outcome of opening one directory on the way to the copies.
enum class Opened { yes, missing, refused };

} // namespace

std::optional<std::int64_t> copy_age(const StoredDocument& document, std::int64_t now)
{
  if (document.fetched_at < earliest_fetch_time || document.fetched_at > now) {
    return std::nullopt;
  }
  return now - document.fetched_at;
}

ReferenceStore::ReferenceStore(std::string cache_home, std::string directory_name)
    : m_cache_home(std::move(cache_home)), m_directory_name(std::move(directory_name))
{
  m_directory = (m_cache_home == "/" ? "" : m_cache_home) + "/" + std::string(program_directory) + "/" +
                m_directory_name;
}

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
  ReferenceStore store(std::move(*cache_home), url_digest(base_url));
  (void)store.open_directory(false);
  return store;
}

void ReferenceStore::refuse(const std::string& path, std::string_view problem)
{
  if (m_refusal.empty()) {
    m_refusal = "Saved copies of the AWS Service Authorization Reference were not used: " + path + " " +
                std::string(problem) + ".";
  }
  m_directory_fd.reset();
}

bool ReferenceStore::open_directory(bool create)
{
  if (!m_refusal.empty()) {
    return false;
  }
  if (m_directory_fd.valid()) {
    return true;
  }
  // XDG_CACHE_HOME itself is where the user chose to keep caches, a link
  // or not; only what this program keeps below it is checked.
  util::Fd home(::open(m_cache_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!home.valid() && errno == ENOENT && create && ::mkdir(m_cache_home.c_str(), 0700) == 0) {
    home.reset(::open(m_cache_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!home.valid()) {
    return false;
  }
  // Each directory below: opened without following a link, made private
  // when it is new, and accepted only as the user's own.
  const auto open_private = [&](int parent, const std::string& name, const std::string& path, util::Fd& opened) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    opened.reset(::openat(parent, name.c_str(), flags));
    if (!opened.valid() && errno == ENOENT) {
      if (!create || (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)) {
        return Opened::missing;
      }
      opened.reset(::openat(parent, name.c_str(), flags));
    }
    if (!opened.valid()) {
      refuse(path, opening_problem(parent, name.c_str(), errno, true));
      return Opened::refused;
    }
    struct stat status = {};
    if (::fstat(opened.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      refuse(path, "is not a directory");
      return Opened::refused;
    }
    if (const std::optional<std::string_view> problem = ownership_problem(status)) {
      refuse(path, *problem);
      return Opened::refused;
    }
    return Opened::yes;
  };
  const std::string root_path = m_directory.substr(0, m_directory.rfind('/'));
  util::Fd root;
  if (open_private(home.get(), std::string(program_directory), root_path, root) != Opened::yes) {
    return false;
  }
  util::Fd directory;
  if (open_private(root.get(), m_directory_name, m_directory, directory) != Opened::yes) {
    return false;
  }
  m_directory_fd = std::move(directory);
  return true;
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

std::optional<StoredDocument> ReferenceStore::load(std::string_view name, std::string_view url)
{
  if (!is_copy_name(name) || !open_directory(false)) {
    return std::nullopt;
  }
  const std::string file_name(name);
  const std::string path = m_directory + "/" + file_name;
  // Not following a link, and not waiting for a writer should it be a pipe.
  util::Fd file(::openat(m_directory_fd.get(), file_name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) {
    if (errno != ENOENT) {
      refuse(path, opening_problem(m_directory_fd.get(), file_name.c_str(), errno, false));
    }
    return std::nullopt;
  }
  struct stat status = {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    refuse(path, "is not a regular file");
    return std::nullopt;
  }
  if (const std::optional<std::string_view> problem = ownership_problem(status)) {
    refuse(path, *problem);
    return std::nullopt;
  }
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > reference_body_limit + header_limit) {
    refuse(path, "is larger than any copy");
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    util::Result<std::size_t> count = util::read_some(file.get(), text.data() + filled, text.size() - filled);
    if (!count) {
      refuse(path, "could not be read: " + count.error());
      return std::nullopt;
    }
    if (*count == 0) {
      return std::nullopt; // cut short while being read: as good as not there
    }
    filled += *count;
  }
  std::optional<StoredDocument> document = read_stored_document(text);
  if (!document || document->url != url) {
    return std::nullopt;
  }
  return document;
}

void ReferenceStore::save(std::string_view name, const StoredDocument& document)
{
  if (!is_copy_name(name) || has_line_break(document.url) || has_line_break(document.etag) ||
      has_line_break(document.last_modified) || document.body.size() > reference_body_limit ||
      !open_directory(true)) {
    return;
  }
  const int directory = m_directory_fd.get();
  remove_abandoned_temporaries(directory);
  const std::string final_name(name);
  std::string temporary;
  util::Fd file;
  for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
    temporary = "." + final_name + "." + temporary_suffix();
    // Private to the user, and never an existing file or a link's target.
    file.reset(::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) {
      return;
    }
  }
  if (!file.valid()) {
    return;
  }
  const bool written = util::write_all(file.get(), stored_document_text(document)).ok();
  const bool closed = ::close(file.release()) == 0;
  // The rename puts the whole file in place at once: a reader sees the old copy or the new one.
  if (!written || !closed || ::renameat(directory, temporary.c_str(), directory, final_name.c_str()) != 0) {
    ::unlinkat(directory, temporary.c_str(), 0);
  }
}

void ReferenceStore::discard(std::string_view name)
{
  if (is_copy_name(name) && open_directory(false)) {
    ::unlinkat(m_directory_fd.get(), std::string(name).c_str(), 0);
  }
}

} // namespace permissions
