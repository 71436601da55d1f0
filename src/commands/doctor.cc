#include "commands/doctor.h"

#include "aws/authorization_details.h"
#include "aws/caller_identity.h"
#include "aws/cli_version.h"
#include "aws/simulation.h"
#include "model/mask.h"
#include "model/redact.h"
#include "permissions/reference_client.h"
#include "runner/aws_cli_context.h"
#include "runner/executable_path.h"
#include "util/exit_status.h"
#include "util/signal_watch.h"
#include "util/status_line.h"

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
  util::StatusLine status;
  status.show("asking AWS who the caller is \u2026");
  util::Result<model::CallerIdentity> identity = aws::lookup_caller_identity(context, options.diagnostic_timeout);
  if (!identity) {
    report.credential_detail = options.redact ? "Could not determine the caller identity (detail redacted)."
                                              : model::mask_credentials(identity.error());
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
