#pragma once

// Text saved as UTF-16 (PowerShell's `>` and Out-File, Notepad's "Unicode").

#include <optional>
#include <string>
#include <string_view>

namespace util {

// The text as UTF-8 when it is UTF-16: it starts with a byte order mark, or
// its first bytes are ASCII with a NUL beside each character. Nothing for
// any other text. Unpaired surrogates become U+FFFD.
std::optional<std::string> decode_utf16(std::string_view bytes);

} // namespace util
