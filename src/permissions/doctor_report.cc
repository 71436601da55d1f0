#include "permissions/doctor_report.h"

#include "model/arn.h"

#include <nlohmann/json.hpp>

namespace permissions {

namespace {

using nlohmann::json;

json identity_json(const model::CallerIdentity& identity)
{
  // nlohmann's objects keep their members sorted by name.
  json object = {{"account_id", identity.account_id},
                 {"arn", identity.arn},
                 {"principal_type", std::string(model::to_string(identity.principal_type))}};
  if (identity.role_name) {
    object["role_name"] = *identity.role_name;
  }
  if (identity.session_name) {
    object["session_name"] = *identity.session_name;
  }
  if (identity.user_name) {
    object["user_name"] = *identity.user_name;
  }
  return object;
}

json optional_text(const std::optional<std::string>& text)
{
  return text ? json(*text) : json(nullptr);
}

// The members that every report may carry: which AWS CLI, and the reference.
void add_environment(const DoctorReport& report, json& object)
{
  if (report.aws_cli) {
    object["aws_cli"] = {{"name", report.aws_cli->name},
                         {"path", optional_text(report.aws_cli->path)},
                         {"version", optional_text(report.aws_cli->version)}};
  }
  if (report.reference) {
    object["service_reference"] = {{"available", !report.reference->failure.has_value()},
                                   {"detail", optional_text(report.reference->failure)}};
  }
}

json report_json(const DoctorReport& report)
{
  if (!report.ready()) {
    json object = {{"credentials", {{"available", false}, {"detail", report.credential_detail}}},
                   {"policy_simulation", {{"available", false}}},
                   {"result", "not_ready"},
                   {"run_diagnostics", {{"available", false}}}};
    add_environment(report, object);
    return object;
  }
  json simulation = {{"available", !report.simulation_detail.has_value()}, {"detail", nullptr}};
  if (report.simulation_detail) {
    simulation["detail"] = *report.simulation_detail;
  }
  json object = {
      {"credentials", {{"available", true}}},
      {"identity", identity_json(*report.identity)},
      {"policy_simulation", std::move(simulation)},
      {"result", "ready"},
      {"run_diagnostics",
       {{"available", true}, {"detail", "AWS-reported denial causes can be explained without IAM simulation."}}}};
  add_environment(report, object);
  return object;
}

void write_aws_cli(const DoctorReport& report, util::OutputSink& sink)
{
  if (!report.aws_cli) {
    return;
  }
  const AwsCliFound& cli = *report.aws_cli;
  if (!cli.path) {
    sink.write("- AWS CLI\n  ");
    sink.write(cli.name);
    sink.write(" was not found, or is not an executable file.\n\n");
    return;
  }
  sink.write("+ AWS CLI\n  ");
  sink.write(*cli.path);
  sink.write("\n  ");
  sink.write(cli.version ? *cli.version : "version unknown: `--version` failed");
  sink.write("\n\n");
}

void write_reference(const DoctorReport& report, util::OutputSink& sink)
{
  if (!report.reference) {
    return;
  }
  if (!report.reference->failure) {
    sink.write("+ Service Authorization Reference\n  Reachable for `permissions` and the policy check.\n\n");
    return;
  }
  sink.write("- Service Authorization Reference (optional)\n  Unreachable. `permissions` needs --action, and "
             "generated policies are not checked.\n  ");
  sink.write(*report.reference->failure);
  sink.write("\n\n");
}

} // namespace

void write_doctor_text(const DoctorReport& report, util::OutputSink& sink)
{
  sink.write("DENISCOPE DOCTOR\n\n");
  write_aws_cli(report, sink);
  if (!report.ready()) {
    sink.write("- AWS credentials\n  ");
    sink.write(report.credential_detail);
    sink.write("\n\n");
    write_reference(report, sink);
    sink.write("NOT READY\n  Fix AWS credentials or profile selection, then run doctor again.\n");
    return;
  }
  sink.write("+ AWS credentials\n  ");
  sink.write(model::administrator_principal(*report.identity));
  sink.write("\n\n");
  sink.write("+ Denial explanations\n  Available. AWS-reported causes do not require IAM simulation.\n\n");
  if (report.simulation_detail) {
    sink.write("- Permission simulation (optional)\n  Unavailable. `run` still works; `can` and `permissions` require "
               "iam:SimulatePrincipalPolicy.\n\n");
  } else {
    sink.write("+ Permission simulation\n  Available for `can` and `permissions`.\n\n");
  }
  write_reference(report, sink);
  sink.write("READY\n  Run: deniscope run -- aws <service> <operation>\n");
}

void write_doctor_json(const DoctorReport& report, util::OutputSink& sink)
{
  // Masked texts are valid UTF-8; replacing keeps a stray byte from
  // becoming an exception all the same.
  sink.write(report_json(report).dump(2, ' ', false, json::error_handler_t::replace));
  sink.write("\n");
}

} // namespace permissions
