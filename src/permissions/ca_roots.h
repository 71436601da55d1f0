#pragma once

// The public root certificates that the HTTPS client trusts: Debian's bundle,
// built into the program so the machine's own store is never consulted.

#include <string_view>

namespace permissions {

// Concatenated PEM certificates.
std::string_view builtin_ca_roots();

} // namespace permissions
