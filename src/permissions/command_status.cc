#include "permissions/command_status.h"

#include "util/output.h"

#include <string_view>
#include <unistd.h>

namespace permissions {

int finish_permission_command(const util::Result<PermissionReport>& report, bool json,
                              const std::function<int(const PermissionReport&)>& status_of)
{
  if (!report) {
    // One "deniscope: " line for each line of the error.
    std::string_view lines = report.error();
    for (std::size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
      util::print_error(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
    util::print_error(lines);
    return command_error_status;
  }
  if (util::Status written = print_permission_report(*report, json, STDOUT_FILENO); !written) {
    util::print_error("Could not write permission report: " + written.error());
    return command_error_status;
  }
  return status_of(*report);
}

} // namespace permissions
