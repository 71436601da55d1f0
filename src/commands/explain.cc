#include "commands/explain.h"

#include "aws/text_region.h"
#include "commands/colour.h"
#include "commands/diagnosis_steps.h"
#include "model/assemble.h"
#include "runner/invocation.h"
#include "util/exit_status.h"
#include "util/memory.h"
#include "util/output.h"
#include "util/signal_watch.h"
#include "util/text.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commands {

namespace {

constexpr std::size_t kInputLimit = 8u << 20;

util::Result<std::string> read_limited(int fd)
{
  std::string data;
  // A file's size is known: storage of that size once, instead of doubling
  // (each step of which touches fresh pages and copies what was read).
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kInputLimit);
    data.reserve(size + 1);
    util::map_for_writing(data.data(), size);
  }
  char chunk[64 * 1024];
  // Reading past the limit by at least one byte tells an oversized input apart.
  while (data.size() <= kInputLimit) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return util::fail(util::error_text(errno));
    }
    if (got == 0) {
      break;
    }
    data.append(chunk, static_cast<std::size_t>(got));
  }
  if (data.size() > kInputLimit) {
    return util::fail("input exceeds the 8 MiB limit");
  }
  return data;
}

util::Result<std::string> read_input(const std::string& input)
{
  if (input == "-") {
    // Someone at a terminal would otherwise face a silent wait.
    if (::isatty(STDIN_FILENO) == 1) {
      util::print_error("reading the error text from standard input; end with Ctrl-D");
    }
    return read_limited(STDIN_FILENO);
  }
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::fail(util::error_text(errno));
  }
  util::Result<std::string> data = read_limited(fd);
  ::close(fd);
  return data;
}

bool is_blank(std::string_view text)
{
  return text.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// A file that is not text: at least 64 bytes, more than a third of them NUL
// or in invalid UTF-8 sequences. A short input, or text with a few bad
// bytes, is read as text.
bool looks_binary(std::string_view bytes)
{
  if (bytes.size() < 64) {
    return false;
  }
  const std::size_t third = bytes.size() / 3;
  return util::count_non_text_bytes(bytes, third + 1) > third;
}

// A text without an AWS error in it: nothing names a code, a request or a
// denial; its report says so rather than that a command failed.
void mark_when_no_aws_error(model::Diagnosis& diagnosis)
{
  diagnosis.no_aws_error = diagnosis.failure_kind == model::FailureKind::other && diagnosis.error &&
                           diagnosis.error->code == "UnknownError" && !diagnosis.error->request_id &&
                           diagnosis.authorization.empty();
}

} // namespace

model::Diagnosis analyse_saved_error(std::string text)
{
  ErrorReading reading = read_error_text(std::move(text));
  std::vector<model::AuthorizationFinding> findings = offline_findings(reading);
  return model::assemble_diagnosis(1, reading.kind, std::move(reading.identity), std::move(reading.parsed),
                                   std::move(findings), std::move(reading.notes), std::nullopt);
}

namespace {

// The administrator's side: the follow-up calls of a pasted denial, made
// with the caller's own profile and region (else the region the text
// names, else the AWS CLI's own).
model::Diagnosis follow_up_saved_error(const cli::Explain& options, std::string text)
{
  // The hosts and URLs of the text are searched before it is handed on; a
  // region of the parsed resource's ARN comes first.
  const std::optional<std::string> text_region = aws::region_named_in(model::ParsedError{}, text);
  ErrorReading reading = read_error_text(std::move(text));
  if (reading.kind != model::FailureKind::authorization) {
    return model::assemble_diagnosis(1, reading.kind, std::move(reading.identity), std::move(reading.parsed),
                                     offline_findings(reading), std::move(reading.notes), std::nullopt);
  }
  runner::AwsCliContext context;
  context.executable = "aws";
  context.profile = options.profile;
  context.region = options.region;
  if (!context.region) {
    context.region = aws::region_named_in(*reading.parsed, {});
  }
  if (!context.region) {
    context.region = text_region;
  }
  std::vector<model::AuthorizationFinding> findings =
    follow_up_named_principal(context, options.diagnostic_timeout, reading);
  return model::assemble_diagnosis(1, reading.kind, std::move(reading.identity), std::move(reading.parsed),
                                   std::move(findings), std::move(reading.notes), runner::credential_source(context));
}

} // namespace

int run_explain(const cli::Explain& options)
{
  util::Result<std::string> input = read_input(options.input);
  if (!input) {
    util::print_error(options.redact ? "could not read error input (detail redacted)"
                                     : "could not read " + options.input + ": " + input.error());
    return util::exit_status::command_error;
  }
  // A file saved by PowerShell is UTF-16: decoded first, so that blank means blank.
  *input = util::decode_utf16_if_any(std::move(*input));
  if (is_blank(*input)) {
    // Most often a pipe that carried only standard output.
    util::print_error("no error text was provided (the AWS CLI writes errors to standard error: add 2>&1, or use "
                      "deniscope run --)");
    return util::exit_status::command_error;
  }
  if (looks_binary(*input)) {
    util::print_error("this does not look like text");
    return util::exit_status::command_error;
  }
  // SIGINT, SIGTERM and SIGHUP end the follow-up calls early, and the command.
  std::optional<util::SignalWatch> termination;
  if (options.follow_up) {
    termination.emplace(util::termination_signals, util::CaughtSignals::end_command);
  }
  model::Diagnosis diagnosis =
    options.follow_up ? follow_up_saved_error(options, std::move(*input)) : analyse_saved_error(std::move(*input));
  if (const int signal_number = util::termination_signal(); signal_number != 0) {
    return util::status_for_signal(signal_number);
  }
  mark_when_no_aws_error(diagnosis);
  if (options.validate_policy) {
    // With --follow-up, each candidate is verified with the AWS CLI the
    // follow-up used.
    std::optional<runner::AwsCliContext> verifying;
    if (options.follow_up) {
      runner::AwsCliContext context;
      context.executable = "aws";
      context.profile = options.profile;
      context.region = options.region;
      verifying = std::move(context);
    }
    validate_candidate_policies(diagnosis, options.diagnostic_timeout, verifying ? &*verifying : nullptr);
  }
  if (options.policy_only) {
    switch (write_policy_only(std::move(diagnosis), options.redact, STDOUT_FILENO)) {
    case PolicyOutput::written: return util::exit_status::success;
    case PolicyOutput::no_candidate: return util::exit_status::no_candidate_policy;
    case PolicyOutput::not_written: return util::exit_status::command_error;
    }
  }
  const ReportLayout layout{options.json, options.verbose, options.redact, options.markdown,
                            wants_colour(options.color, STDOUT_FILENO)};
  return write_diagnosis(std::move(diagnosis), layout, STDOUT_FILENO) ? util::exit_status::success
                                                                      : util::exit_status::command_error;
}

} // namespace commands
