#pragma once

// The exit statuses of this program, named once.

namespace util::exit_status {

inline constexpr int success = 0;
// `run`: the wrapped command failed with a status below 2 (its own status
// is passed on otherwise).
inline constexpr int wrapped_failed = 1;
// `explain --policy-only`: the diagnosis has no candidate policy.
inline constexpr int no_candidate_policy = 1;
// A usage error, or a command that could not do its work.
inline constexpr int command_error = 2;
// `can`: some action is not allowed.
inline constexpr int not_allowed = 3;
// `run`: the wrapped command was found but could not be started, or was not
// found; as a shell says it.
inline constexpr int cannot_execute = 126;
inline constexpr int not_found = 127;
// Signal N ended the program (or the wrapped command): this plus N.
inline constexpr int signal_base = 128;
// The largest status there is.
inline constexpr int largest = 255;

} // namespace util::exit_status
