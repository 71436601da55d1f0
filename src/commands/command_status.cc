#include "commands/command_status.h"

#include "commands/colour.h"
#include "permissions/action_check.h"
#include "permissions/reference_client.h"
#include "util/output.h"
#include "util/signal_watch.h"
#include "util/status_line.h"

#include <algorithm>

#include <string_view>
#include <unistd.h>

namespace commands {

util::Status check_denied_names(const std::vector<std::string>& actions, const permissions::PermissionReport& report,
                                const permissions::SimulationOptions& simulation)
{
  util::StatusLine status(simulation.progress);
  const bool any_denied =
      std::any_of(report.authorization.begin(), report.authorization.end(),
                  [](const model::AuthorizationFinding& finding) { return finding.decision != model::Decision::allowed; });
  if (any_denied) {
    status.show("looking up the denied actions in the Service Authorization Reference \u2026");
  }
  return permissions::check_denied_actions_exist(actions, report.authorization,
                                                 permissions::reference_timeout(simulation.diagnostic_timeout));
}

permissions::PermissionLayout layout_of(const cli::PermissionOutput& options)
{
  return {options.json, options.markdown, wants_colour(options.color, STDOUT_FILENO)};
}

int finish_permission_command(const util::Result<permissions::PermissionReport>& report,
                              const permissions::PermissionLayout& layout,
                              const std::function<int(const permissions::PermissionReport&)>& status_of)
{
  // A termination signal cut the work short: whatever came of it is moot.
  if (const int signal_number = util::termination_signal(); signal_number != 0) {
    return util::status_for_signal(signal_number);
  }
  if (!report) {
    // One "deniscope: " line for each line of the error.
    std::string_view lines = report.error();
    for (std::size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
      util::print_error(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
    util::print_error(lines);
    return util::exit_status::command_error;
  }
  if (util::Status written = permissions::print_permission_report(*report, layout, STDOUT_FILENO); !written) {
    if (!util::reader_has_gone(written.os_error())) {
      util::print_error("Could not write permission report: " + written.error());
    }
    return util::exit_status::command_error;
  }
  return status_of(*report);
}

} // namespace commands
