#include "commands/run.h"

#include "aws/call_history.h"
#include "aws/call_history.h"
#include "aws/evidence.h"
#include "aws/follow_up.h"
#include "aws/inferred_request.h"
#include "aws/text_region.h"
#include "commands/colour.h"
#include "commands/diagnosis_steps.h"
#include "commands/monitor_steps.h"
#include "model/arn.h"
#include "model/assemble.h"
#include "runner/invocation.h"
#include "runner/invoker.h"
#include "runner/tail_buffer.h"
#include "runner/wrapped_command.h"
#include "util/exit_status.h"
#include "util/output.h"
#include "util/signal_watch.h"
#include "util/sink.h"
#include "util/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace commands {

namespace {

// A successful command: its output as it was, and nothing of ours but the
// overflow lines.
int replay_success(const runner::WrappedRun& run, bool stderr_held)
{
  if (run.stdout_capture) {
    (void)run.stdout_capture->replay_to(stdout);
    std::fflush(stdout);
  }
  if (stderr_held) {
    (void)run.stderr_capture.replay_to(stderr);
  }
  if (run.stdout_capture && run.stdout_capture->overflowed()) {
    util::print_error("command stdout exceeded the 64 MiB --json replay limit and was truncated");
  }
  if (stderr_held && run.stderr_capture.overflowed()) {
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
                                                            const runner::AwsCliContext& context, ErrorReading& reading,
                                                            const RecordedFailure& recorded)
{
  aws::InferredRequest inferred =
      aws::infer_request(runner::command_words(options.command), context, reading.parsed->operation);
  // --- client-side monitoring: the record named the operation.
  if (recorded.failing != nullptr && reading.parsed->operation == recorded.failing->api) {
    inferred.from_sdk_record = true;
    if (!inferred.action || recorded.action_from_reference) {
      inferred.action = recorded.action;
    }
  }
  aws::Evidence evidence =
      !options.no_follow_up && follow_up_allowed(context, reading.notes)
          ? aws::follow_up_denial(context, *reading.parsed, reading.identity, options.diagnostic_timeout, inferred)
          : aws::collect_authorization_evidence(context, *reading.parsed, reading.identity, nullptr, inferred);
  if (evidence.identity) {
    reading.identity = std::move(evidence.identity);
  }
  reading.notes.insert(reading.notes.end(), std::make_move_iterator(evidence.notes.begin()),
                       std::make_move_iterator(evidence.notes.end()));
  if (options.no_follow_up) {
    return std::move(evidence.findings);
  }
  if (auto mismatch = model::account_mismatch_note(reading.identity, evidence.resource)) {
    reading.notes.push_back(std::move(*mismatch));
  }
  return std::move(evidence.findings);
}

std::optional<std::string> environment_value(const char* name)
{
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

// The follow-up calls of another program's denial go through the AWS CLI
// in the program's own environment (its profile, credentials and region);
// the region the text names stands in for one the environment lacks.
runner::AwsCliContext program_context(const model::ParsedError& parsed, std::string_view text)
{
  runner::AwsCliContext context;
  context.executable = "aws";
  context.region = environment_value("AWS_REGION");
  if (!context.region) {
    context.region = environment_value("AWS_DEFAULT_REGION");
  }
  if (!context.region) {
    context.region = aws::region_named_in(parsed, text);
  }
  return context;
}

// The analysis text of one stream, and what was read in it.
struct AnalysedStream
{
  std::string text;
  ErrorReading reading;
};

AnalysedStream analyse_stream(std::string tail, bool truncated, std::string_view name)
{
  AnalysedStream stream;
  // A program's UTF-16 (PowerShell's) is decoded first: the cut line and the
  // hosts are looked for in the text as it reads.
  tail = util::decode_utf16_if_any(std::move(tail));
  stream.text = truncated ? runner::without_cut_line(std::move(tail)) : std::move(tail);
  stream.reading = read_error_text(stream.text);
  if (truncated) {
    stream.reading.notes.insert(stream.reading.notes.begin(), "Only the final 1 MiB of command " + std::string(name) +
                                                                " was analyzed; earlier output was truncated.");
  }
  return stream;
}

// Standard error, or standard output when only that holds an AWS error (a
// program that prints the exception it caught).
AnalysedStream analysed_output(runner::WrappedRun& run)
{
  AnalysedStream from_stderr = analyse_stream(std::move(run.stderr_tail), run.stderr_tail_truncated, "stderr");
  if (holds_aws_error(from_stderr.reading) || run.stdout_tail.empty()) {
    return from_stderr;
  }
  AnalysedStream from_stdout = analyse_stream(std::move(run.stdout_tail), run.stdout_tail_truncated, "stdout");
  if (!holds_aws_error(from_stdout.reading)) {
    return from_stderr;
  }
  from_stdout.reading.notes.insert(
    from_stdout.reading.notes.begin(),
    "The error was found in the command's standard output; its standard error held no AWS error.");
  return from_stdout;
}

// For a profile that does not exist, the profiles that do: one
// `aws configure list-profiles` call, without the missing profile.
void profiles_that_exist(const runner::AwsCliContext& context, const model::ParsedError& parsed,
                         std::uint64_t timeout_seconds, std::vector<std::string>& notes)
{
  const std::size_t named = parsed.message.find("The config profile (");
  if (named == std::string::npos || parsed.message.find(") could not be found", named) == std::string::npos) {
    return;
  }
  runner::AwsCliContext listing = context;
  listing.profile.reset();
  const util::Result<runner::AwsCliOutput> call =
    runner::invoke_aws_cli(listing, {"configure", "list-profiles"}, timeout_seconds);
  if (!call || !call->success || call->truncated) {
    return;
  }
  std::vector<std::string> profiles;
  std::string_view rest = call->standard_output;
  while (!rest.empty() && profiles.size() < 50) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = util::trim_ascii(rest.substr(0, end));
    if (!line.empty()) {
      profiles.emplace_back(line);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string note = profiles.empty() ? "No profile is configured yet (aws configure list-profiles lists none)."
                                      : "The profiles that exist (aws configure list-profiles): ";
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    note += (i == 0 ? "" : ", ") + profiles[i];
  }
  notes.push_back(profiles.empty() ? note : note + ".");
}

model::Diagnosis diagnose(const cli::Run& options, runner::WrappedRun& run,
                          const std::vector<aws::MonitoredCall>& calls)
{
  AnalysedStream output = analysed_output(run);
  ErrorReading& reading = output.reading;
  // --- client-side monitoring: the SDK's record of the failing call.
  // The reference, as the policy check reads it, names the actions of
  // operations outside S3.
  const RecordedFailure recorded = apply_call_record(
      reading, calls,
      options.no_policy_validation
          ? std::nullopt
          : std::optional<std::chrono::seconds>(std::chrono::seconds(options.diagnostic_timeout <= 1 ? 1 : 2)));
  const bool printed_action = reading.parsed && reading.parsed->action;
  std::optional<runner::AwsCliContext> context;
  std::vector<model::AuthorizationFinding> findings;
  const bool denied = reading.kind == model::FailureKind::authorization;
  if (runner::is_aws_cli(options.command.front())) {
    context = runner::inspect_invocation(options.command);
    if (recorded.region) {
      context->region = recorded.region;
    }
    findings = denied ? follow_up_findings(options, *context, reading, recorded)
                      : offline_findings(reading, recorded_request(recorded));
  } else if (denied && !options.no_follow_up) {
    // Another program (an SDK, Terraform, a script, a shell): the principal
    // its text names, asked about through the AWS CLI, in the region and for
    // the action of the SDK's record when there is one.
    runner::AwsCliContext program = program_context(*reading.parsed, output.text);
    if (recorded.region) {
      program.region = recorded.region;
    }
    if (!reading.parsed->action && recorded.action) {
      reading.parsed->action = recorded.action;
    }
    findings = follow_up_named_principal(program, options.diagnostic_timeout, reading);
  } else {
    findings = offline_findings(reading, recorded_request(recorded));
  }
  // The evidence step leaves the parsed error as the text gave it: the action
  // it completed from the record is the findings'.
  std::optional<std::string> named_action = reading.parsed ? reading.parsed->action : std::nullopt;
  if (!named_action && !findings.empty()) {
    named_action = findings.front().action;
  }
  if (recorded.failing != nullptr && !printed_action && named_action) {
    reading.notes.push_back(request_named_note(*named_action, *recorded.failing));
  }
  if (reading.kind == model::FailureKind::configuration && context && !options.no_follow_up && reading.parsed) {
    profiles_that_exist(*context, *reading.parsed, options.diagnostic_timeout, reading.notes);
  }
  std::string source = runner::credential_source(context.value_or(runner::AwsCliContext{}));
  model::Diagnosis diagnosis =
      model::assemble_diagnosis(run.exit_code, reading.kind, std::move(reading.identity), std::move(reading.parsed),
                                std::move(findings), std::move(reading.notes), std::move(source));
  diagnosis.calls = aws::call_rows(calls);
  return diagnosis;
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
  return result.os_error() == ENOENT ? util::exit_status::not_found : util::exit_status::cannot_execute;
}

// A termination signal during the diagnostics ends them; the user keeps
// the command's own error text.
std::optional<int> interrupted(const runner::WrappedRun& run, bool stderr_held)
{
  const int signal_number = util::termination_signal();
  if (signal_number == 0) {
    return std::nullopt;
  }
  if (stderr_held) {
    (void)run.stderr_capture.replay_to(stderr);
  }
  return util::status_for_signal(signal_number);
}

} // namespace

int exit_status_for(std::int64_t wrapped_status)
{
  if (wrapped_status < 2) {
    return util::exit_status::wrapped_failed;
  }
  return wrapped_status > util::exit_status::largest ? util::exit_status::largest : static_cast<int>(wrapped_status);
}

int run_and_explain(const cli::Run& options)
{
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the follow-up diagnostics early; while the
  // command itself runs, they are its business (see run_wrapped_command).
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);

  // 1. Execute the wrapped command, its standard output captured only when
  //    our report or redaction needs it, its standard error shown as it
  //    comes unless redaction holds it back.
  const bool capture = options.json || options.policy_only || options.redact;
  const bool stderr_held = options.redact;
  std::unique_ptr<aws::CallMonitor> monitor = start_monitor(options);
  util::Result<runner::WrappedRun> result =
      runner::run_wrapped_command(options.command, capture ? runner::CaptureStdout::yes : runner::CaptureStdout::no,
                                  stderr_held ? runner::ShowStderr::held : runner::ShowStderr::live,
                                  monitor ? monitor->environment() : std::vector<std::string>{});
  if (monitor) {
    monitor->stop();
  }
  if (!result) {
    return could_not_execute(options, result);
  }
  runner::WrappedRun& run = *result;
  if (run.stdout_reader_gone) {
    // The reader of our output left on purpose (`| head`): no report, only
    // the command's own error text and a status that says the output was
    // cut short.
    if (stderr_held) {
      (void)run.stderr_capture.replay_to(stderr);
    }
    return exit_status_for(run.exit_code);
  }
  // Any other failure to pass the output on is said once; the command ran,
  // and its status stands (a success whose output was lost is not one).
  const bool output_lost = !run.stdout_write_error.empty();
  if (output_lost) {
    util::print_error("could not write the command's output: " + run.stdout_write_error);
  }
  if (run.exit_code == 0) {
    const int status = replay_success(run, stderr_held);
    return interrupted(run, false).value_or(output_lost ? exit_status_for(run.exit_code) : status);
  }

  // 2. Gather and assemble.
  model::Diagnosis diagnosis =
      diagnose(options, run, monitor ? monitor->take_calls() : std::vector<aws::MonitoredCall>{});
  if (std::optional<int> status = interrupted(run, stderr_held)) {
    return *status;
  }

  // 3. Under --redact, the command's own standard output comes before the
  //    report, as on success; its standard error stays held back.
  if (options.redact && !options.json && !options.policy_only && run.stdout_capture) {
    (void)run.stdout_capture->replay_to(stdout);
    std::fflush(stdout);
  }

  // 4. Check the candidate policies, and verify them where the AWS CLI
  //    command may be followed up.
  if (!options.no_policy_validation) {
    std::optional<runner::AwsCliContext> verifying;
    if (!options.no_follow_up && runner::is_aws_cli(options.command.front())) {
      runner::AwsCliContext context = runner::inspect_invocation(options.command);
      if (!context.no_sign_request && !context.custom_endpoint) {
        verifying = std::move(context);
      }
    }
    validate_candidate_policies(diagnosis, options.diagnostic_timeout, verifying ? &*verifying : nullptr);
    if (std::optional<int> status = interrupted(run, stderr_held)) {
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
