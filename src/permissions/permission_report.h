#pragma once

// What `can` and `permissions` print: the simulated decisions of one
// principal, as text for people or as one JSON object.

#include "model/diagnosis.h"
#include "util/result.h"
#include "util/sink.h"

#include <optional>
#include <string>
#include <vector>

namespace permissions {

struct PermissionReport
{
  std::string result = "simulated";
  model::CallerIdentity identity;
  std::string policy_source_arn;
  std::optional<std::string> service;
  // Grouped by resource, in the order of the resource list.
  std::vector<model::AuthorizationFinding> authorization;
  std::vector<std::string> notes;
  // The findings on "*" are those of the actions that take no resource type
  // (a matrix filtered by resource type); their heading says so.
  bool untyped_actions_on_any = false;

  bool operator==(const PermissionReport&) const = default;
};

// How a permission report is written: text (coloured decisions or not),
// Markdown or JSON.
struct PermissionLayout
{
  bool json = false;
  bool markdown = false;
  bool colour = false;
};

void write_permission_text(const PermissionReport& report, util::OutputSink& sink);
void write_permission_text(const PermissionReport& report, bool colour, util::OutputSink& sink);
void write_permission_markdown(const PermissionReport& report, util::OutputSink& sink);
void write_permission_json(const PermissionReport& report, util::OutputSink& sink);

// The report with every text in it masked (credentials, terminal controls):
// most of it came from outside the program.
PermissionReport masked_permission_report(PermissionReport report);

// Writes the report to `fd`, masked, in `layout`; the error is the first
// write error.
[[nodiscard]] util::Status print_permission_report(const PermissionReport& report, const PermissionLayout& layout,
                                                   int fd);

} // namespace permissions
