# Builds Debian's bundle of public root certificates into the program, so the
# HTTPS client never depends on the certificate store of the machine it runs on.
# Defines `deniscope_ca_roots_source`, the generated file to compile.

set(deniscope_ca_bundle /etc/ssl/certs/ca-certificates.crt)
if(NOT EXISTS ${deniscope_ca_bundle})
  message(FATAL_ERROR "${deniscope_ca_bundle} is missing: install the ca-certificates package")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deniscope_ca_bundle})

file(READ ${deniscope_ca_bundle} ca_roots_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ca_roots_bytes "${ca_roots_hex}")
# Break the single line every 32 bytes for the compiler's and editors' sake.
string(REPEAT "0x[0-9a-f][0-9a-f]," 32 line_of_bytes)
string(REGEX REPLACE "(${line_of_bytes})" "\\1\n" ca_roots_bytes "${ca_roots_bytes}")

set(deniscope_ca_roots_source ${CMAKE_BINARY_DIR}/generated/ca_roots.cc)
file(CONFIGURE OUTPUT ${deniscope_ca_roots_source} @ONLY CONTENT [=[
// Generated from @deniscope_ca_bundle@ when the build is configured.
#include "permissions/ca_roots.h"

namespace permissions {
namespace {
const unsigned char roots[] = {
@ca_roots_bytes@
};
} // namespace

std::string_view builtin_ca_roots()
{
  return {reinterpret_cast<const char*>(roots), sizeof roots};
}

} // namespace permissions
]=])
