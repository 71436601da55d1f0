#include "permissions/permission_report.h"

#include "model/mask.h"
#include "report/json_report.h"
#include "report/json_writer.h"
#include "report/markdown.h"
#include "util/text.h"

#include <string_view>

namespace permissions {

namespace {

using model::AuthorizationFinding;
using model::Decision;

struct DecisionLook
{
  std::string_view mark;
  // Padded to the widest label, so that the actions line up.
  std::string_view label;
  // The colour of the label on a terminal.
  std::string_view colour;
};

DecisionLook look(Decision decision)
{
  switch (decision) {
  case Decision::allowed:
    return {"+", "ALLOWED ", "\x1b[32m"};
  case Decision::explicit_deny:
  case Decision::implicit_deny:
    return {"-", "DENIED  ", "\x1b[1;31m"};
  case Decision::unknown:
    return {"?", "UNKNOWN ", "\x1b[33m"};
  }
  return {"?", "UNKNOWN ", "\x1b[33m"};
}

std::string_view trimmed(std::string_view label)
{
  return label.substr(0, label.find(' '));
}

// A value of the report, which cannot end its line or reorder it
// (util::escape_for_report).
void field(util::OutputSink& sink, std::string_view value)
{
  util::escape_for_report(value, util::LineBreaks::escape, [&](std::string_view part) { sink.write(part); });
}

// A line of the program's words, then optionally a value.
void line(util::OutputSink& sink, std::string_view first, std::string_view value = {})
{
  sink.write(first);
  field(sink, value);
  sink.write("\n");
}

void write_identity_lines(const PermissionReport& report, util::OutputSink& sink)
{
  const model::CallerIdentity& identity = report.identity;
  line(sink, "Identity");
  line(sink, "  account: ", identity.account_id);
  line(sink, "  principal: ",
       identity.role_name   ? *identity.role_name
       : identity.user_name ? *identity.user_name
                            : identity.arn);
  if (identity.session_name) {
    line(sink, "  session: ", *identity.session_name);
  }
  line(sink, "  policy source: ", report.policy_source_arn);
  line(sink, "");
}

void write_finding_lines(const AuthorizationFinding& finding, bool colour, util::OutputSink& sink)
{
  const DecisionLook decision = look(finding.decision);
  sink.write("  ");
  sink.write(decision.mark);
  sink.write(" ");
  if (colour) {
    // The padding stays outside the colour.
    sink.write(decision.colour);
    sink.write(trimmed(decision.label));
    sink.write("\x1b[0m");
    sink.write(decision.label.substr(trimmed(decision.label).size()));
  } else {
    sink.write(decision.label);
  }
  sink.write(" ");
  field(sink, finding.action ? std::string_view(*finding.action) : "unknown:Unknown");
  if (const std::string reason = model::decision_reason(finding); !reason.empty()) {
    sink.write(" \u2014 ");
    sink.write(reason);
  }
  sink.write("\n");
  if (finding.policy) {
    // An explicit deny names the statement that decided it.
    line(sink,
         finding.decision == Decision::explicit_deny ? "              matched statement: "
                                                     : "              policy: ",
         model::matched_policy_wording(finding));
  }
  if (!finding.missing_context.empty()) {
    sink.write("              missing context: ");
    for (std::size_t i = 0; i < finding.missing_context.size(); ++i) {
      if (i > 0) {
        sink.write(", ");
      }
      field(sink, finding.missing_context[i]);
    }
    sink.write("\n");
  }
}

} // namespace

void write_permission_text(const PermissionReport& report, util::OutputSink& sink)
{
  write_permission_text(report, false, sink);
}

void write_permission_text(const PermissionReport& report, bool colour, util::OutputSink& sink)
{
  line(sink, colour ? "\x1b[1mSIMULATED PERMISSIONS\x1b[0m" : "SIMULATED PERMISSIONS");
  line(sink, "");
  write_identity_lines(report, sink);

  std::size_t allowed = 0;
  std::size_t denied = 0;
  std::size_t unknown = 0;
  const std::string* previous_resource = nullptr;
  static const std::string any_resource = "*";
  for (const AuthorizationFinding& finding : report.authorization) {
    const std::string& resource = finding.resource ? *finding.resource : any_resource;
    if (previous_resource == nullptr || *previous_resource != resource) {
      line(sink, report.untyped_actions_on_any && resource == any_resource ? "Actions without a resource type"
                                                                            : "Resource");
      line(sink, "  ", resource);
    }
    previous_resource = &resource;
    write_finding_lines(finding, colour, sink);
    switch (finding.decision) {
    case Decision::allowed:
      ++allowed;
      break;
    case Decision::explicit_deny:
    case Decision::implicit_deny:
      ++denied;
      break;
    case Decision::unknown:
      ++unknown;
      break;
    }
  }

  line(sink, "");
  line(sink, "Summary: " + std::to_string(allowed) + " allowed, " + std::to_string(denied) + " denied, " +
                 std::to_string(unknown) + " unknown");
  for (const std::string& note : report.notes) {
    line(sink, "Note: ", note);
  }
  line(sink, "Simulation only: this does not execute the actions or prove a live request will succeed.");
}

void write_permission_json(const PermissionReport& report, util::OutputSink& sink)
{
  report::JsonWriter json(sink);
  json.begin_object();
  json.key("schema_version");
  json.integer(report::kSchemaVersion);
  json.member("result", report.result);
  json.key("identity");
  report::write_identity(json, report.identity);
  json.member("policy_source_arn", report.policy_source_arn);
  if (report.service) {
    json.member("service", *report.service);
  }
  json.key("authorization");
  json.begin_array();
  for (const AuthorizationFinding& finding : report.authorization) {
    report::write_finding(json, finding);
  }
  json.end_array();
  if (!report.notes.empty()) {
    json.key("notes");
    json.begin_array();
    for (const std::string& note : report.notes) {
      json.string(note);
    }
    json.end_array();
  }
  json.end_object();
  json.finish();
}

void write_permission_markdown(const PermissionReport& report, util::OutputSink& sink)
{
  using report::code_span;
  const model::CallerIdentity& identity = report.identity;
  line(sink, "### deniscope: simulated permissions of " + code_span(identity.arn));
  line(sink, "");
  line(sink, "- **Account:** " + code_span(identity.account_id));
  line(sink, "- **Policy source:** " + code_span(report.policy_source_arn));
  line(sink, "");
  line(sink, "| Decision | Action | Resource | Reason |");
  line(sink, "|---|---|---|---|");
  std::size_t counts[3] = {0, 0, 0};
  for (const AuthorizationFinding& finding : report.authorization) {
    const DecisionLook decision = look(finding.decision);
    std::string reason = finding.cause ? std::string(model::reason_wording(*finding.cause)) : "";
    if (finding.policy) {
      reason += (reason.empty() ? "" : "; ") + std::string("policy ") + code_span(*finding.policy);
    }
    if (!finding.missing_context.empty()) {
      reason += (reason.empty() ? "" : "; ") + std::string("missing context:");
      for (const std::string& key : finding.missing_context) {
        reason += " " + code_span(key);
      }
    }
    line(sink, "| " + std::string(trimmed(decision.label)) + " | " +
                 code_span(finding.action.value_or("unknown:Unknown")) + " | " +
                 code_span(finding.resource.value_or("*")) + " | " + (reason.empty() ? "\u2014" : reason) + " |");
    ++counts[finding.decision == Decision::allowed ? 0 : finding.decision == Decision::unknown ? 2 : 1];
  }
  line(sink, "");
  line(sink, "Summary: " + std::to_string(counts[0]) + " allowed, " + std::to_string(counts[1]) + " denied, " +
                 std::to_string(counts[2]) + " unknown");
  line(sink, "");
  for (const std::string& note : report.notes) {
    line(sink, "- ", note);
  }
  if (!report.notes.empty()) {
    line(sink, "");
  }
  line(sink, "_Simulation only: this does not execute the actions or prove a live request will succeed._");
}

PermissionReport masked_permission_report(PermissionReport report)
{
  const auto mask = [](std::string& text) { text = model::mask_credentials(std::move(text)); };
  model::mask_identity(report.identity);
  for (model::AuthorizationFinding& finding : report.authorization) {
    model::mask_finding(finding);
  }
  mask(report.policy_source_arn);
  if (report.service) {
    mask(*report.service);
  }
  for (std::string& note : report.notes) {
    mask(note);
  }
  return report;
}

util::Status print_permission_report(const PermissionReport& report, const PermissionLayout& layout, int fd)
{
  const PermissionReport masked = masked_permission_report(report);
  util::FdSink sink(fd);
  if (layout.json) {
    write_permission_json(masked, sink);
  } else if (layout.markdown) {
    write_permission_markdown(masked, sink);
  } else {
    write_permission_text(masked, layout.colour, sink);
  }
  return sink.finish();
}

} // namespace permissions
