#include "commands/doctor.h"

#include "aws/authorization_details.h"
#include "aws/caller_identity.h"
#include "aws/cli_version.h"
#include "aws/error_parser.h"
#include "aws/simulation.h"
#include "model/assemble.h"
#include "model/mask.h"
#include "model/redact.h"
#include "permissions/reference_client.h"
#include "report/text_report.h"
#include "runner/invocation.h"
#include "util/text.h"
#include "runner/aws_cli_context.h"
#include "runner/executable_path.h"
#include "util/exit_status.h"
#include "util/signal_watch.h"
#include "util/status_line.h"

#include <cstdlib>
#include <unistd.h>

namespace commands {

namespace {

// The identity and the error texts come from outside the program.
model::CallerIdentity masked(model::CallerIdentity identity)
{
  model::mask_identity(identity);
  return identity;
}

constexpr std::string_view redacted_path = "<path>";

// Why the identity lookup failed, told the way `run` tells a failed command:
// what kind of fault it is, AWS's own words, then the next step.
std::string identity_failure(const runner::AwsCliContext& context, const std::string& error_output)
{
  std::optional<model::ParsedError> parsed = aws::parse_error_text(error_output);
  if (!parsed) {
    return {};
  }
  const model::FailureKind kind = parsed->failure_kind;
  const model::Diagnosis d =
    model::assemble_diagnosis(1, kind, std::nullopt, std::move(parsed), {}, {}, runner::credential_source(context));
  std::string sentence;
  const std::string lowered = util::lower_for_phrase_search(d.error->message);
  switch (kind) {
  case model::FailureKind::authentication:
    if (util::contains(lowered, "unable to locate credentials")) {
      sentence = "The AWS CLI found no credentials.";
    } else if (util::contains(d.error->code, "Expired") || util::contains(lowered, "expired")) {
      sentence = "The AWS credentials or session expired.";
    } else {
      sentence = "AWS refused the credentials.";
    }
    break;
  case model::FailureKind::configuration:
    sentence = util::contains(d.error->message, "The config profile (") ? "The profile does not exist."
                                                                          : "The AWS CLI configuration is incomplete.";
    break;
  case model::FailureKind::network: sentence = "AWS could not be reached."; break;
  case model::FailureKind::authorization: sentence = "AWS denied the identity lookup."; break;
  default: sentence = "The identity lookup failed."; break;
  }
  std::string said = util::single_line(d.error->code.empty() || d.error->code == "UnknownError"
                                         ? d.error->message
                                         : d.error->code + ": " + d.error->message);
  if (!said.empty() && said.back() != '.') {
    said += '.';
  }
  sentence += " AWS CLI: " + said;
  if (const std::string step = report::failure_next_step(d); !step.empty()) {
    sentence += " Next step: " + step;
  }
  return sentence;
}

} // namespace

void describe_environment(const cli::DoctorOptions& options, permissions::DoctorReport& report)
{
  // What is being waited for, on a terminal only; erased before the report.
  util::StatusLine status;
  // A path can name a user; --redact keeps only whether there is one.
  const auto shown = [&options](std::string text) {
    return options.redact ? std::string(redacted_path) : model::mask_credentials(std::move(text));
  };
  permissions::AwsCliFound found;
  found.name = shown(options.aws_cli);
  if (std::optional<std::string> path = runner::locate_executable(options.aws_cli)) {
    found.path = shown(std::move(*path));
    status.show("asking the AWS CLI for its version \u2026");
    found.version = aws::aws_cli_version(options.aws_cli, options.diagnostic_timeout);
    runner::AwsCliContext context;
    context.executable = options.aws_cli;
    found.iam_toolbox = aws::knows_iam_toolbox(context, options.diagnostic_timeout);
  }
  report.aws_cli = std::move(found);

  permissions::ReferenceCheck reference;
  status.show("reaching the Service Authorization Reference \u2026");
  if (util::Status reached =
          permissions::reach_service_reference(permissions::reference_timeout(options.diagnostic_timeout));
      !reached) {
    reference.failure = options.redact ? "Could not reach the Service Authorization Reference (detail redacted)."
                                       : model::mask_credentials(reached.error());
  }
  report.reference = std::move(reference);
}

permissions::DoctorReport check_doctor(const cli::DoctorOptions& options)
{
  runner::AwsCliContext context;
  context.executable = options.aws_cli;
  context.profile = options.profile;
  context.region = options.region;

  permissions::DoctorReport report;
  const char* profile_variable = std::getenv("AWS_PROFILE");
  const std::string profile = options.profile       ? *options.profile
                              : profile_variable != nullptr ? std::string(profile_variable) + " (AWS_PROFILE)"
                                                          : std::string("default");
  report.settings = {"profile: " + profile,
                     "region: " + options.region.value_or("none given (AWS_REGION or the profile's)"),
                     "credential source: " + runner::credential_source(context),
                     "deniscope: " DENISCOPE_VERSION};
  if (options.redact) {
    report.settings = {"deniscope: " DENISCOPE_VERSION};
  }
  util::StatusLine status;
  status.show("asking AWS who the caller is \u2026");
  std::string failed_output;
  util::Result<model::CallerIdentity> identity =
    aws::lookup_caller_identity(context, options.diagnostic_timeout, &failed_output);
  if (!identity) {
    std::string cause = identity_failure(context, failed_output);
    report.credential_detail = options.redact ? "Could not determine the caller identity (detail redacted)."
                               : cause.empty() ? model::mask_credentials(identity.error())
                                               : std::move(cause);
    return report;
  }

  // Any answer counts, whatever its decision: the caller may simulate.
  status.show("trying IAM policy simulation \u2026");
  // One call, tried again while refused for rate.
  aws::CallPacing pacing;
  pacing.jobs = 1;
  const util::Result<std::vector<model::AuthorizationFinding>> simulation = aws::simulate_principal_policy(
      context, identity->arn, {{"*", {"sts:GetCallerIdentity"}}}, options.diagnostic_timeout, pacing);
  if (!simulation) {
    report.simulation_detail = options.redact ? "IAM simulation is unavailable (detail redacted)."
                                              : model::mask_credentials(simulation.error());
  }
  report.identity = options.redact ? model::redact_identity(*identity) : masked(std::move(*identity));
  return report;
}

int run_doctor(const cli::DoctorOptions& options)
{
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT kill a running check and end the command.
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);
  permissions::DoctorReport report = check_doctor(options);
  describe_environment(options, report);
  if (const int signal_number = util::termination_signal(); signal_number != 0) {
    return util::status_for_signal(signal_number);
  }
  util::FdSink out(STDOUT_FILENO);
  if (options.json) {
    permissions::write_doctor_json(report, out);
  } else {
    permissions::write_doctor_text(report, out);
  }
  if (!out.finish()) {
    // The status is all that is said: no message is printed for this case.
    return util::exit_status::command_error;
  }
  return report.ready() ? util::exit_status::success : util::exit_status::command_error;
}

} // namespace commands
