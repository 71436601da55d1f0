#pragma once

// The simulation's own options, taken from those of the command line.

#include "cli/cli.h"
#include "permissions/simulate_permissions.h"

namespace commands {

inline permissions::SimulationOptions simulation_options(const cli::SimulationOptions& options)
{
  permissions::SimulationOptions simulation;
  simulation.aws_cli = options.aws_cli;
  simulation.profile = options.profile;
  simulation.region = options.region;
  simulation.principal = options.principal;
  simulation.diagnostic_timeout = options.diagnostic_timeout;
  simulation.jobs = options.jobs;
  return simulation;
}

} // namespace commands
