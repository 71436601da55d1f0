#pragma once

// Storage for large texts that are written in full right after they are made.

#include <cstddef>
#include <string>

namespace util {

// Maps the pages under [data, data + size) for writing in one system call.
// Faulting them in one at a time costs far more, on a virtual machine most
// of all (measured on one: 13 us a fault, 1 us a page this way). Small
// ranges and kernels without the call are left alone.
void map_for_writing(char* data, std::size_t size);

// `size` NUL bytes, their pages mapped up front.
std::string string_of_size(std::size_t size);

} // namespace util
