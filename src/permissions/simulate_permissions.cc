#include "permissions/simulate_permissions.h"

#include "aws/caller_identity.h"
#include "aws/simulation.h"
#include "model/arn.h"
#include "model/mask.h"
#include "runner/aws_cli_context.h"
#include "util/status_line.h"

#include <string>

namespace permissions {

namespace {

struct Principal
{
  model::CallerIdentity identity;
  std::string policy_source_arn;
};

util::Result<Principal> find_principal(const runner::AwsCliContext& context, const SimulationOptions& options)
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
  util::Result<model::CallerIdentity> identity = aws::lookup_caller_identity(context, options.diagnostic_timeout);
  if (!identity) {
    return util::fail(identity.error());
  }
  std::optional<std::string> source_arn = model::policy_source_arn(*identity);
  if (!source_arn) {
    return util::fail("The current identity cannot be mapped to an IAM user or role.");
  }
  return Principal{std::move(*identity), std::move(*source_arn)};
}

void mask(std::string& text)
{
  text = model::mask_credentials(std::move(text));
}

void mask(std::optional<std::string>& text)
{
  if (text) {
    mask(*text);
  }
}

void mask_report(PermissionReport& report)
{
  model::mask_identity(report.identity);
  for (model::AuthorizationFinding& finding : report.authorization) {
    model::mask_finding(finding);
  }
  mask(report.policy_source_arn);
  mask(report.service);
  for (std::string& note : report.notes) {
    mask(note);
  }
}

runner::AwsCliContext context_of(const SimulationOptions& options)
{
  runner::AwsCliContext context;
  context.executable = options.aws_cli;
  context.profile = options.profile;
  context.region = options.region;
  return context;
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

util::Result<PermissionReport> simulate_permissions(const std::vector<std::string>& actions,
                                                    const std::vector<std::string>& resources,
                                                    const std::optional<std::string>& service,
                                                    const SimulationOptions& options, ActionSource source,
                                                    const aws::CallPacing& pacing)
{
  const runner::AwsCliContext context = context_of(options);
  util::Result<Principal> principal = find_principal(context, options);
  if (!principal) {
    return util::fail(principal.error());
  }
  aws::CallPacing paced = pacing;
  paced.jobs = options.jobs;
  // How far the calls are, on a terminal only; erased before the report.
  util::StatusLine status;
  if (status.on_terminal()) {
    paced.progress = [&status, outer = pacing.progress](std::size_t ended, std::size_t total) {
      status.show("simulating " + std::to_string(ended) + "/" + std::to_string(total) + " \u2026");
      if (outer) {
        outer(ended, total);
      }
    };
  }
  util::Result<std::vector<model::AuthorizationFinding>> findings =
      aws::simulate_principal_policy(context, principal->identity.arn, actions, resources, options.diagnostic_timeout,
                                     paced);
  status.erase();
  if (!findings) {
    return util::fail(findings.error());
  }
  PermissionReport report = make_report(std::move(*principal), std::move(*findings), service, source);
  mask_report(report);
  return report;
}

util::Result<PermissionReport> simulate_permission_groups(const std::vector<SimulationGroup>& groups,
                                                          const std::optional<std::string>& service,
                                                          const SimulationOptions& options, ActionSource source)
{
  const runner::AwsCliContext context = context_of(options);
  util::Result<Principal> principal = find_principal(context, options);
  if (!principal) {
    return util::fail(principal.error());
  }
  std::vector<model::AuthorizationFinding> findings;
  for (const SimulationGroup& group : groups) {
    if (group.actions.empty()) {
      continue;
    }
    util::Result<std::vector<model::AuthorizationFinding>> answer = aws::simulate_principal_policy(
        context, principal->identity.arn, group.actions, {group.resource}, options.diagnostic_timeout);
    if (!answer) {
      return util::fail(answer.error());
    }
    findings.insert(findings.end(), std::make_move_iterator(answer->begin()), std::make_move_iterator(answer->end()));
  }
  PermissionReport report = make_report(std::move(*principal), std::move(findings), service, source);
  mask_report(report);
  return report;
}

} // namespace permissions
