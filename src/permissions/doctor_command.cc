#include "permissions/doctor_command.h"

#include "aws/caller_identity.h"
#include "aws/simulation.h"
#include "model/mask.h"
#include "model/redact.h"
#include "runner/aws_cli_context.h"
#include "util/signal_watch.h"

#include <unistd.h>

namespace permissions {

namespace {

void mask(std::optional<std::string>& text)
{
  if (text) {
    text = model::mask_credentials(std::move(*text));
  }
}

// The identity and the error texts come from outside the program.
model::CallerIdentity masked(model::CallerIdentity identity)
{
  identity.account_id = model::mask_credentials(std::move(identity.account_id));
  identity.arn = model::mask_credentials(std::move(identity.arn));
  mask(identity.role_name);
  mask(identity.user_name);
  mask(identity.session_name);
  return identity;
}

} // namespace

DoctorReport check_doctor(const cli::DoctorOptions& options)
{
  runner::AwsCliContext context;
  context.executable = options.aws_cli;
  context.profile = options.profile;
  context.region = options.region;

  DoctorReport report;
  util::Result<model::CallerIdentity> identity = aws::lookup_caller_identity(context, options.diagnostic_timeout);
  if (!identity) {
    report.credential_detail = options.redact ? "Could not determine the caller identity (detail redacted)."
                                              : model::mask_credentials(identity.error());
    return report;
  }

  // Any answer counts, whatever its decision: the caller may simulate.
  const util::Result<std::vector<model::AuthorizationFinding>> simulation = aws::simulate_principal_policy(
      context, identity->arn, {"sts:GetCallerIdentity"}, {"*"}, options.diagnostic_timeout);
  if (!simulation) {
    report.simulation_detail = options.redact ? "IAM simulation is unavailable (detail redacted)."
                                              : model::mask_credentials(simulation.error());
  }
  report.identity = options.redact ? model::redact_identity(*identity) : masked(std::move(*identity));
  return report;
}

int run_doctor(const cli::DoctorOptions& options)
{
  // SIGINT, SIGTERM and SIGHUP kill a running check and end the command.
  util::SignalWatch termination(util::termination_signals, util::CaughtSignals::end_command);
  const DoctorReport report = check_doctor(options);
  if (const int signal_number = util::termination_signal(); signal_number != 0) {
    return util::status_for_signal(signal_number);
  }
  util::FdSink out(STDOUT_FILENO);
  if (options.json) {
    write_doctor_json(report, out);
  } else {
    write_doctor_text(report, out);
  }
  if (!out.finish()) {
    // The status is all that is said: no message is printed for this case.
    return 2;
  }
  return report.ready() ? 0 : 2;
}

} // namespace permissions
