#include "permissions/simulate_permissions.h"

#include "aws/caller_identity.h"
#include "aws/simulation.h"
#include "model/arn.h"
#include "util/status_line.h"

#include <string>

namespace permissions {

namespace {

struct Principal
{
  model::CallerIdentity identity;
  std::string policy_source_arn;
};

util::Result<Principal> find_principal(const SimulationOptions& options, util::StatusLine& status)
{
  if (options.principal) {
    std::optional<model::CallerIdentity> identity = model::parse_principal_arn(*options.principal);
    if (!identity) {
      return util::fail("--principal must be an IAM user or role ARN.");
    }
    std::optional<std::string> source_arn = model::policy_source_arn(*identity);
    if (!source_arn) {
      return util::fail("--principal must identify an IAM user or role.");
    }
    return Principal{std::move(*identity), std::move(*source_arn)};
  }
  status.show("asking AWS who the caller is \u2026");
  util::Result<model::CallerIdentity> identity =
      aws::lookup_caller_identity(options.aws_cli, options.diagnostic_timeout);
  if (!identity) {
    return util::fail(identity.error());
  }
  std::optional<std::string> source_arn = model::policy_source_arn(*identity);
  if (!source_arn) {
    return util::fail("The current identity cannot be mapped to an IAM user or role.");
  }
  return Principal{std::move(*identity), std::move(*source_arn)};
}

// How far the calls are, shown on `status` when it is on a terminal: the
// first line before the first call starts, then one after each call ends.
aws::CallPacing pacing_of(const SimulationOptions& options, util::StatusLine& status, std::size_t calls)
{
  aws::CallPacing pacing;
  pacing.jobs = options.jobs;
  if (status.on_terminal()) {
    const auto show = [&status](std::size_t ended, std::size_t total) {
      status.show("simulating " + std::to_string(ended) + "/" + std::to_string(total) + " \u2026");
    };
    show(0, calls);
    pacing.progress = show;
  }
  return pacing;
}

PermissionReport make_report(Principal principal, std::vector<model::AuthorizationFinding> findings,
                             const std::optional<std::string>& service, ActionSource source)
{
  PermissionReport report;
  report.identity = std::move(principal.identity);
  report.policy_source_arn = std::move(principal.policy_source_arn);
  report.service = service;
  report.authorization = std::move(findings);
  report.notes.emplace_back(simulation_limits_note);
  if (source == ActionSource::reference) {
    report.notes.emplace_back(reference_actions_note);
  }
  return report;
}

} // namespace

util::Result<PermissionReport> simulate_permissions(const std::vector<SimulationGroup>& groups,
                                                    const std::optional<std::string>& service,
                                                    const SimulationOptions& options, ActionSource source)
{
  // What is being waited for, on a terminal only; erased before the report.
  util::StatusLine status(options.progress);
  util::Result<Principal> principal = find_principal(options, status);
  if (!principal) {
    return util::fail(principal.error());
  }
  const aws::CallPacing pacing = pacing_of(options, status, aws::simulation_call_count(groups));
  util::Result<std::vector<model::AuthorizationFinding>> findings = aws::simulate_principal_policy(
      options.aws_cli, principal->identity.arn, groups, options.diagnostic_timeout, pacing,
      options.added_policy ? &*options.added_policy : nullptr);
  status.erase();
  if (!findings) {
    return util::fail(findings.error());
  }
  return make_report(std::move(*principal), std::move(*findings), service, source);
}

} // namespace permissions
