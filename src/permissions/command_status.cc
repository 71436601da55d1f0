#include "permissions/command_status.h"

#include "util/output.h"

#include <unistd.h>

namespace permissions {

int finish_permission_command(const util::Result<PermissionReport>& report, bool json,
                              const std::function<int(const PermissionReport&)>& status_of)
{
  if (!report) {
    util::print_error(report.error());
    return command_error_status;
  }
  if (util::Status written = print_permission_report(*report, json, STDOUT_FILENO); !written) {
    if (!util::reader_has_gone(written.os_error())) {
      util::print_error("Could not write permission report: " + written.error());
    }
    return command_error_status;
  }
  return status_of(*report);
}

} // namespace permissions
