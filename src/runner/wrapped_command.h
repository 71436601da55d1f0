#pragma once

// Runs the user's command to completion: standard input inherited, standard
// output streamed live or captured, standard error streamed live (or held
// back) and always captured; the last 1 MiB of each stream is kept in memory
// as the text to analyse.

#include "runner/output_capture.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

// The final part of standard error that is handed to the error-text parser.
inline constexpr std::size_t stderr_analysis_tail = 1024 * 1024;
// The final part of standard output kept for the parser, for an error that
// a program prints there.
inline constexpr std::size_t stdout_analysis_tail = 1024 * 1024;
// How long the streams may go on after the command has exited (output still
// in flight, or a background process it left holding them) before what they
// hold then is the last that is read.
inline constexpr std::chrono::milliseconds output_grace{500};

enum class CaptureStdout { no, yes };
// Standard error written to this program's own as it arrives, or only
// captured (for a replay of the caller's choosing).
enum class ShowStderr { live, held };

struct WrappedRun
{
  // The exit status, or 128 + N when signal N ended the command.
  std::int32_t exit_code = 0;
  // Present when standard output was captured instead of streamed.
  std::optional<OutputCapture> stdout_capture;
  OutputCapture stderr_capture;
  // The last 1 MiB (or less) of standard error.
  std::string stderr_tail;
  // The analysis text lost its beginning.
  bool stderr_tail_truncated = false;
  // The last 1 MiB (or less) of standard output, whether streamed or captured.
  std::string stdout_tail;
  bool stdout_tail_truncated = false;
  // A process the command left behind still held its output pipes when the
  // grace time ended; what it writes after that is not read.
  bool output_left_behind = false;
  // Standard output was streamed to a pipe whose reader left before the
  // command's output ended; what came after was not passed on.
  bool stdout_reader_gone = false;
  // Standard output was streamed and writing it failed otherwise (a full
  // disk, a closed descriptor): the error's text. What came after was not
  // passed on; the command ran all the same.
  std::string stdout_write_error;
};

// Runs words[0] (searched on PATH) with the remaining words as arguments and
// waits for it, however long that takes, and for both of its output streams
// to end, for at most `output_grace` after it. Both capture files exist before the command starts: when one cannot
// be created, nothing is started. While the command runs, SIGINT and SIGQUIT
// reach it but not this program, which goes on to report its status; SIGTERM
// and SIGHUP sent to this program are passed on to the command, and the wait
// goes on until it ends. Nothing is started when a termination signal was
// caught already (see util/signal_watch.h). The error is an OS error text
// (with its errno) or a reader thread's failure; a streamed standard output
// that cannot be written is no error (see WrappedRun). `added_environment`
// ("NAME=value" entries) is added to the environment the command inherits.
util::Result<WrappedRun> run_wrapped_command(const std::vector<std::string>& words, CaptureStdout capture_stdout,
                                             ShowStderr show_stderr = ShowStderr::held,
                                             const std::vector<std::string>& added_environment = {});

} // namespace runner
