#include "commands/run.h"

#include "aws/evidence.h"
#include "aws/follow_up.h"
#include "aws/inferred_request.h"
#include "commands/colour.h"
#include "commands/diagnosis_steps.h"
#include "model/arn.h"
#include "model/assemble.h"
#include "runner/invocation.h"
#include "runner/tail_buffer.h"
#include "runner/wrapped_command.h"
#include "util/output.h"
#include "util/signal_watch.h"
#include "util/sink.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace commands {

namespace {

// A successful command: its output as it was, and nothing of ours but the
// overflow lines.
int replay_success(const runner::WrappedRun& run)
{
  if (run.stdout_capture) {
    (void)run.stdout_capture->replay_to(stdout);
    std::fflush(stdout);
  }
  (void)run.stderr_capture.replay_to(stderr);
  if (run.stdout_capture && run.stdout_capture->overflowed()) {
    util::print_error("command stdout exceeded the 64 MiB --json replay limit and was truncated");
  }
  if (run.stderr_capture.overflowed()) {
    util::print_error("command stderr exceeded the 8 MiB replay limit and was truncated");
  }
  return 0;
}

// Whether the denial of an AWS CLI command may be followed up, with a note
// when it may not.
bool follow_up_allowed(const runner::AwsCliContext& context, std::vector<std::string>& notes)
{
  if (context.no_sign_request) {
    notes.emplace_back("Follow-up diagnostics were skipped because the command used --no-sign-request.");
    return false;
  }
  if (context.custom_endpoint) {
    notes.emplace_back("Follow-up diagnostics were skipped because the command used a custom endpoint.");
    return false;
  }
  return true;
}

// The findings of an AWS CLI command's denial: follow-up AWS CLI calls
// where allowed, the request inferred from the command line where the
// error does not name it.
std::vector<model::AuthorizationFinding> follow_up_findings(const cli::Run& options,
                                                            const runner::AwsCliContext& context, ErrorReading& reading)
{
  const aws::InferredRequest inferred =
      aws::infer_request(runner::command_words(options.command), context, reading.parsed->operation);
  aws::Evidence evidence =
      follow_up_allowed(context, reading.notes)
          ? aws::follow_up_denial(context, *reading.parsed, reading.identity, options.diagnostic_timeout, inferred)
          : aws::collect_authorization_evidence(context, *reading.parsed, reading.identity, nullptr, inferred);
  reading.notes.insert(reading.notes.end(), std::make_move_iterator(evidence.notes.begin()),
                       std::make_move_iterator(evidence.notes.end()));
  if (auto mismatch = model::account_mismatch_note(reading.identity, reading.parsed->resource)) {
    reading.notes.push_back(std::move(*mismatch));
  }
  return std::move(evidence.findings);
}

model::Diagnosis diagnose(const cli::Run& options, runner::WrappedRun& run)
{
  ErrorReading reading = read_error_text(
      run.stderr_tail_truncated ? runner::without_cut_line(std::move(run.stderr_tail)) : std::move(run.stderr_tail));
  if (run.stderr_tail_truncated) {
    reading.notes.insert(reading.notes.begin(),
                         "Only the final 1 MiB of command stderr was analyzed; earlier output was truncated.");
  }
  std::optional<runner::AwsCliContext> context;
  if (runner::is_aws_cli(options.command.front())) {
    context = runner::inspect_invocation(options.command);
  }
  // Only an AWS CLI command's denial is followed up, whatever another
  // program prints; another program's (an SDK, Terraform, a script) says as
  // much as a saved one.
  std::vector<model::AuthorizationFinding> findings = context && reading.kind == model::FailureKind::authorization
                                                          ? follow_up_findings(options, *context, reading)
                                                          : offline_findings(reading);
  std::string source = runner::credential_source(context.value_or(runner::AwsCliContext{}));
  return model::assemble_diagnosis(run.exit_code, reading.kind, std::move(reading.identity), std::move(reading.parsed),
                                   std::move(findings), std::move(reading.notes), std::move(source));
}

// The wrapped command could not be started: as other programs that run a
// command say it, not found, or found but not runnable.
int could_not_execute(const cli::Run& options, const util::Result<runner::WrappedRun>& result)
{
  if (const int signal_number = util::termination_signal(); signal_number != 0) {
    return util::status_for_signal(signal_number);
  }
  util::print_error(options.redact ? "could not execute wrapped command (detail redacted)"
                                   : "could not execute " + options.command.front() + ": " + result.error());
  return result.os_error() == ENOENT ? 127 : 126;
}

// A termination signal during the diagnostics ends them; the user keeps
// the command's own error text.
std::optional<int> interrupted(const runner::WrappedRun& run, bool stderr_replayed)
{
  const int signal_number = util::termination_signal();
  if (signal_number == 0) {
    return std::nullopt;
  }
  if (!stderr_replayed) {
    (void)run.stderr_capture.replay_to(stderr);
  }
  return util::status_for_signal(signal_number);
}

} // namespace

int exit_status_for(std::int64_t wrapped_status)
{
  if (wrapped_status < 2) {
    return 1;
  }
  return wrapped_status > 255 ? 255 : static_cast<int>(wrapped_status);
}

int run_and_explain(const cli::Run& options)
{
  // SIGINT, SIGTERM and SIGHUP end the follow-up diagnostics early; while the
  // command itself runs, they are its business (see run_wrapped_command).
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);

  // 1. Execute the wrapped command, its standard output captured only when
  //    our report or redaction needs it.
  const bool capture = options.json || options.policy_only || options.redact;
  util::Result<runner::WrappedRun> result =
      runner::run_wrapped_command(options.command, capture ? runner::CaptureStdout::yes : runner::CaptureStdout::no);
  if (!result) {
    return could_not_execute(options, result);
  }
  runner::WrappedRun& run = *result;
  if (run.stdout_reader_gone) {
    // The reader of our output left on purpose (`| head`): no report, only
    // the command's own error text and a status that says the output was
    // cut short.
    (void)run.stderr_capture.replay_to(stderr);
    return exit_status_for(run.exit_code);
  }
  if (run.exit_code == 0) {
    const int status = replay_success(run);
    return interrupted(run, true).value_or(status);
  }

  // 2. Gather and assemble.
  model::Diagnosis diagnosis = diagnose(options, run);
  if (std::optional<int> status = interrupted(run, false)) {
    return *status;
  }

  // 3. The command's own error text comes before our report, unless the
  //    report replaces it.
  const bool stderr_replayed = !capture && diagnosis.failure_kind != model::FailureKind::authorization;
  if (stderr_replayed) {
    (void)run.stderr_capture.replay_to(stderr);
  }

  // 4. Check the candidate policies.
  if (!options.no_policy_validation) {
    check_candidate_policies(diagnosis, options.diagnostic_timeout);
    if (std::optional<int> status = interrupted(run, stderr_replayed)) {
      return *status;
    }
  }

  // 5. Write the report; a report that cannot be written leaves the status
  //    the command's.
  if (options.policy_only) {
    (void)write_policy_only(std::move(diagnosis), options.redact, STDOUT_FILENO);
    return exit_status_for(run.exit_code);
  }
  const int report_fd = options.json ? STDOUT_FILENO : STDERR_FILENO;
  const ReportLayout layout{options.json, options.verbose, options.redact, options.markdown,
                            wants_colour(options.color, report_fd)};
  (void)write_diagnosis(std::move(diagnosis), layout, report_fd);
  return exit_status_for(run.exit_code);
}

} // namespace commands
