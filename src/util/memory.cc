#include "util/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace util {

void map_for_writing(char* data, std::size_t size)
{
  constexpr std::size_t kWorthIt = 1 << 20;
  if (size < kWorthIt) {
    return;
  }
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) {
    // Advice only: on failure the pages fault in as they are written.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
}

std::string string_of_size(std::size_t size)
{
  std::string text;
  text.reserve(size);
  map_for_writing(text.data(), size);
  text.resize(size);
  return text;
}

} // namespace util
