#include "commands/explain.h"

#include "aws/error_parser.h"
#include "aws/evidence.h"
#include "model/arn.h"
#include "model/assemble.h"
#include "model/mask.h"
#include "model/redact.h"
#include "permissions/policy_check.h"
#include "report/json_report.h"
#include "report/text_report.h"
#include "util/memory.h"
#include "util/output.h"
#include "util/sink.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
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

} // namespace

model::Diagnosis analyse_saved_error(std::string text)
{
  // Credentials go before parsing: a message cut out of "name: value" would
  // no longer show that its start is a secret.
  std::optional<aws::ParsedError> parsed = aws::parse_error_text(model::mask_credential_values(std::move(text)));
  const model::FailureKind kind = parsed ? parsed->failure_kind : model::FailureKind::other;

  std::optional<model::CallerIdentity> identity;
  if (parsed && parsed->principal_arn) {
    identity = model::parse_principal_arn(*parsed->principal_arn);
  }

  // The only note of explain: the denials after the one diagnosed.
  std::vector<std::string> notes;
  if (parsed) {
    if (auto others = model::other_denials_note(*parsed)) {
      notes.push_back(std::move(*others));
    }
  }

  std::vector<model::AuthorizationFinding> findings;
  if (parsed && kind == model::FailureKind::authorization) {
    // Offline: only the evidence in the text itself; the evidence notes are not kept.
    const runner::AwsCliContext no_context;
    findings = aws::collect_authorization_evidence(no_context, *parsed, identity, nullptr).findings;
  }
  return model::assemble_diagnosis(1, kind, std::move(identity), std::move(parsed), std::move(findings),
                                   std::move(notes), std::nullopt);
}

int run_explain(const cli::Explain& options)
{
  util::Result<std::string> input = read_input(options.input);
  if (!input) {
    util::print_error(options.redact ? "could not read error input (detail redacted)"
                                     : "could not read " + options.input + ": " + input.error());
    return 2;
  }
  if (is_blank(*input)) {
    util::print_error("no error text was provided");
    return 2;
  }

  model::Diagnosis diagnosis = analyse_saved_error(std::move(*input));
  if (options.validate_policy) {
    // The option is clamped to a request timeout of 1 to 2 seconds.
    permissions::check_candidate_policies(diagnosis.remediation,
                                          std::chrono::seconds(options.diagnostic_timeout <= 1 ? 1 : 2), diagnosis.notes);
  }
  if (options.redact) {
    diagnosis = model::redact_diagnosis(std::move(diagnosis));
  }

  util::FdSink out(STDOUT_FILENO);
  if (options.json) {
    report::write_diagnosis_json(diagnosis, out);
  } else {
    report::write_text_report(diagnosis, options.verbose ? report::Verbosity::verbose : report::Verbosity::standard, out);
  }
  if (util::Status written = out.finish(); !written) {
    if (!util::reader_has_gone(written.os_error())) {
      util::print_error("could not write diagnostic: " + written.error());
    }
    return 2;
  }
  return 0;
}

} // namespace commands
