#include "commands/entry.h"

#include "cli/cli.h"
#include "commands/can.h"
#include "commands/doctor.h"
#include "commands/explain.h"
#include "commands/permissions.h"
#include "commands/run.h"
#include "model/mask.h"
#include "util/output.h"

#include <csignal>
#include <unistd.h>

namespace commands {

namespace {

struct Dispatch
{
  int operator()(const cli::Run& run) const { return run_and_explain(run); }
  int operator()(const cli::Explain& explain) const { return run_explain(explain); }
  int operator()(const cli::Doctor& doctor) const { return run_doctor(doctor.options); }
  int operator()(const cli::Can& can) const { return run_can(can); }
  int operator()(const cli::Permissions& matrix) const { return run_permissions(matrix); }
};

} // namespace

int deniscope_main(int argc, char** argv)
{
  // A closed output must show as a write error, not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Every message of ours is masked like the reports: messages quote AWS's
  // answers and the command line.
  util::set_message_filter(&model::mask_credentials);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  cli::ParseOutcome outcome = cli::parse_command_line(args);
  if (!outcome.cli) {
    (void)util::write_all(STDOUT_FILENO, outcome.out);
    (void)util::write_all(STDERR_FILENO, outcome.err.empty() ? outcome.err : model::mask_credentials(outcome.err));
    return outcome.exit_status;
  }
  return std::visit(Dispatch{}, outcome.cli->command);
}

} // namespace commands
