#include "commands/run.h"

#include "aws/error_parser.h"
#include "aws/evidence.h"
#include "aws/follow_up.h"
#include "aws/inferred_request.h"
#include "model/arn.h"
#include "model/assemble.h"
#include "model/mask.h"
#include "model/redact.h"
#include "permissions/policy_check.h"
#include "report/json_report.h"
#include "report/text_report.h"
#include "runner/invocation.h"
#include "runner/tail_buffer.h"
#include "runner/wrapped_command.h"
#include "util/output.h"
#include "util/signal_watch.h"
#include "util/sink.h"

#include <cerrno>
#include <chrono>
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

model::Diagnosis diagnose(const cli::Run& options, runner::WrappedRun& run)
{
  // Credentials go before parsing: a message cut out of "name: value" would
  // no longer show that its start is a secret.
  std::optional<aws::ParsedError> parsed = aws::parse_error_text(model::mask_credential_values(
    run.stderr_tail_truncated ? runner::without_cut_line(std::move(run.stderr_tail)) : std::move(run.stderr_tail)));
  const model::FailureKind kind = parsed ? parsed->failure_kind : model::FailureKind::other;

  std::optional<runner::AwsCliContext> context;
  if (runner::is_aws_cli(options.command.front())) {
    context = runner::inspect_invocation(options.command);
  }

  std::optional<model::CallerIdentity> identity;
  if (parsed && parsed->principal_arn) {
    identity = model::parse_principal_arn(*parsed->principal_arn);
  }

  std::vector<std::string> notes;
  if (run.stderr_tail_truncated) {
    notes.emplace_back("Only the final 1 MiB of command stderr was analyzed; earlier output was truncated.");
  }
  if (parsed) {
    if (auto others = model::other_denials_note(*parsed)) {
      notes.push_back(std::move(*others));
    }
  }

  std::vector<model::AuthorizationFinding> findings;
  // Only an AWS CLI command's denial is followed up, whatever another program prints.
  if (parsed && kind == model::FailureKind::authorization && context) {
    bool follow_up_allowed = true;
    if (context->no_sign_request) {
      notes.emplace_back("Follow-up diagnostics were skipped because the command used --no-sign-request.");
      follow_up_allowed = false;
    } else if (context->custom_endpoint) {
      notes.emplace_back("Follow-up diagnostics were skipped because the command used a custom endpoint.");
      follow_up_allowed = false;
    }

    const aws::InferredRequest inferred =
      aws::infer_request(runner::command_words(options.command), *context, parsed->operation);
    aws::Evidence evidence =
      follow_up_allowed
        ? aws::follow_up_denial(*context, *parsed, identity, options.diagnostic_timeout, inferred)
        : aws::collect_authorization_evidence(*context, *parsed, identity, nullptr, inferred);
    findings = std::move(evidence.findings);
    notes.insert(notes.end(), std::make_move_iterator(evidence.notes.begin()),
                 std::make_move_iterator(evidence.notes.end()));
    if (auto mismatch = model::account_mismatch_note(identity, parsed->resource)) {
      notes.push_back(std::move(*mismatch));
    }
  } else if (parsed && kind == model::FailureKind::authorization) {
    // Another program (an SDK, Terraform, a script) is never followed up, but
    // its error text says as much as a saved one: the same offline findings
    // as `explain`.
    const runner::AwsCliContext no_context;
    findings = aws::collect_authorization_evidence(no_context, *parsed, identity, nullptr).findings;
  }

  std::string source = runner::credential_source(context.value_or(runner::AwsCliContext{}));
  return model::assemble_diagnosis(run.exit_code, kind, std::move(identity), std::move(parsed), std::move(findings),
                                   std::move(notes), std::move(source));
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
  const bool capture = options.json || options.redact;
  util::Result<runner::WrappedRun> result =
    runner::run_wrapped_command(options.command, capture ? runner::CaptureStdout::yes : runner::CaptureStdout::no);
  if (!result) {
    if (const int signal_number = util::termination_signal(); signal_number != 0) {
      return util::status_for_signal(signal_number);
    }
    util::print_error(options.redact ? "could not execute wrapped command (detail redacted)"
                                     : "could not execute " + options.command.front() + ": " + result.error());
    // As other programs that run a command say it: not found, or found but
    // not runnable.
    return result.os_error() == ENOENT ? 127 : 126;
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
    const int signal_number = util::termination_signal();
    return signal_number != 0 ? util::status_for_signal(signal_number) : status;
  }

  // A termination signal during the diagnostics ends them; the user keeps
  // the command's own error text.
  bool stderr_replayed = false;
  auto interrupted = [&]() -> std::optional<int> {
    const int signal_number = util::termination_signal();
    if (signal_number == 0) {
      return std::nullopt;
    }
    if (!stderr_replayed) {
      (void)run.stderr_capture.replay_to(stderr);
    }
    return util::status_for_signal(signal_number);
  };

  // 2. Analyse the failure.
  model::Diagnosis diagnosis = diagnose(options, run);
  if (std::optional<int> status = interrupted()) {
    return *status;
  }

  // 3. The command's own error text comes before our report, unless the
  //    report replaces it.
  if (!capture && diagnosis.failure_kind != model::FailureKind::authorization) {
    (void)run.stderr_capture.replay_to(stderr);
    stderr_replayed = true;
  }

  // 4. Check candidate policies, redact, report.
  if (!options.no_policy_validation) {
    permissions::check_candidate_policies(diagnosis.remediation,
                                          std::chrono::seconds(options.diagnostic_timeout <= 1 ? 1 : 2), diagnosis.notes);
    if (std::optional<int> status = interrupted()) {
      return *status;
    }
  }
  if (options.redact) {
    diagnosis = model::redact_diagnosis(std::move(diagnosis));
  }
  util::FdSink out(options.json ? STDOUT_FILENO : STDERR_FILENO);
  if (options.json) {
    report::write_diagnosis_json(diagnosis, out);
  } else {
    report::write_text_report(diagnosis, options.verbose ? report::Verbosity::verbose : report::Verbosity::standard,
                              out);
  }
  if (util::Status written = out.finish(); !written && !util::reader_has_gone(written.os_error())) {
    util::print_error("could not write diagnostic: " + written.error());
  }
  return exit_status_for(run.exit_code);
}

} // namespace commands
