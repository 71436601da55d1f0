#pragma once

// Writing to the standard streams, with errors as values.

#include "util/result.h"

#include <string>
#include <string_view>

namespace util {

// Writes all of `data` to `fd`, retrying interrupted and partial writes.
Status write_all(int fd, std::string_view data);

// The program's own error line: "deniscope: {message}" on standard error.
// A standard error that cannot be written is not reported. The message
// passes through the filter of set_message_filter first.
void print_error(std::string_view message);

// True for the error of a write to a pipe whose reader has gone, as `head`
// goes once it has read enough: a reader that left on purpose, not worth an
// error line.
bool reader_has_gone(int os_error);

// What every message of print_error passes through before it is written:
// the entry point installs credential masking here, since messages quote
// AWS's answers and the user's command line. Set once, before any message.
using MessageFilter = std::string (*)(std::string);
void set_message_filter(MessageFilter filter);

// The C library's text for an errno value.
std::string error_text(int error_number);

} // namespace util
