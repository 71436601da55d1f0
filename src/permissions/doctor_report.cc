#include "permissions/doctor_report.h"

#include "model/arn.h"
#include "report/json_writer.h"
#include "util/text.h"

namespace permissions {

namespace {

using report::JsonWriter;

// Outside text reaches the report masked, which leaves it valid UTF-8; a
// report put together some other way is made so here all the same.
void text_member(JsonWriter& json, std::string_view name, const std::string& text)
{
  if (util::is_valid_utf8(text)) {
    json.member(name, text);
  } else {
    json.member(name, util::decode_utf8_lossy(text));
  }
}

void optional_text_member(JsonWriter& json, std::string_view name, const std::optional<std::string>& text)
{
  if (text) {
    text_member(json, name, *text);
  } else {
    json.key(name);
    json.null();
  }
}

// Opens {"available": ...} under `name`; the caller may add a detail, then
// closes it.
void open_availability(JsonWriter& json, std::string_view name, bool available)
{
  json.key(name);
  json.begin_object();
  json.key("available");
  json.boolean(available);
}

void availability(JsonWriter& json, std::string_view name, bool available)
{
  open_availability(json, name, available);
  json.end_object();
}

void identity_member(JsonWriter& json, const model::CallerIdentity& identity)
{
  json.key("identity");
  json.begin_object();
  text_member(json, "account_id", identity.account_id);
  text_member(json, "arn", identity.arn);
  json.member("principal_type", model::to_string(identity.principal_type));
  if (identity.role_name) {
    text_member(json, "role_name", *identity.role_name);
  }
  if (identity.session_name) {
    text_member(json, "session_name", *identity.session_name);
  }
  if (identity.user_name) {
    text_member(json, "user_name", *identity.user_name);
  }
  json.end_object();
}

// Which AWS CLI: the first member of every report.
void aws_cli_member(const DoctorReport& report, JsonWriter& json)
{
  if (!report.aws_cli) {
    return;
  }
  json.key("aws_cli");
  json.begin_object();
  json.key("iam_toolbox");
  if (report.aws_cli->iam_toolbox) {
    json.boolean(*report.aws_cli->iam_toolbox);
  } else {
    json.null();
  }
  text_member(json, "name", report.aws_cli->name);
  optional_text_member(json, "path", report.aws_cli->path);
  optional_text_member(json, "version", report.aws_cli->version);
  json.end_object();
}

// Whether the reference answered: the last member of every report.
void reference_member(const DoctorReport& report, JsonWriter& json)
{
  if (!report.reference) {
    return;
  }
  open_availability(json, "service_reference", !report.reference->failure);
  optional_text_member(json, "detail", report.reference->failure);
  json.end_object();
}

void ready_members(const DoctorReport& report, JsonWriter& json)
{
  availability(json, "credentials", true);
  identity_member(json, *report.identity);
  open_availability(json, "policy_simulation", !report.simulation_detail);
  optional_text_member(json, "detail", report.simulation_detail);
  json.end_object();
  json.member("result", "ready");
  open_availability(json, "run_diagnostics", true);
  json.member("detail", "AWS-reported denial causes can be explained without IAM simulation.");
  json.end_object();
}

void not_ready_members(const DoctorReport& report, JsonWriter& json)
{
  open_availability(json, "credentials", false);
  text_member(json, "detail", report.credential_detail);
  json.end_object();
  availability(json, "policy_simulation", false);
  json.member("result", "not_ready");
  availability(json, "run_diagnostics", false);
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
  // The AWS CLI answers --version with "aws-cli/VERSION Python/...".
  const bool aws_cli = cli.version && util::starts_with(*cli.version, "aws-cli/");
  sink.write(aws_cli ? "+ AWS CLI\n  " : "- AWS CLI\n  ");
  sink.write(*cli.path);
  sink.write("\n  ");
  if (aws_cli) {
    sink.write(util::single_line(*cli.version));
  } else if (cli.version) {
    sink.write("not the AWS CLI: its --version answer is not the AWS CLI's: ");
    sink.write(util::single_line(*cli.version));
  } else {
    sink.write("not the AWS CLI: it does not answer --version");
  }
  sink.write("\n  ");
  sink.write(!cli.iam_toolbox  ? "iam-toolbox: could not tell whether this AWS CLI knows it"
             : *cli.iam_toolbox ? "iam-toolbox: known; AWS reports the exact policy layer of a denial"
                                : "iam-toolbox: unknown to this AWS CLI; a newer AWS CLI v2 reports the exact policy "
                                  "layer");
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
  if (!report.settings.empty()) {
    sink.write("Settings\n");
    for (const std::string& setting : report.settings) {
      sink.write("  ");
      sink.write(util::single_line(setting));
      sink.write("\n");
    }
    sink.write("\n");
  }
  write_aws_cli(report, sink);
  if (!report.ready()) {
    sink.write("- AWS credentials\n  ");
    sink.write(util::single_line(report.credential_detail));
    sink.write("\n\n");
    write_reference(report, sink);
    sink.write("NOT READY\n  Fix AWS credentials or profile selection, then run doctor again.\n");
    return;
  }
  sink.write("+ AWS credentials\n  ");
  sink.write(util::single_line(model::administrator_principal(*report.identity)));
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
  // Members in ascending order of their names.
  JsonWriter json(sink);
  json.begin_object();
  aws_cli_member(report, json);
  if (report.ready()) {
    ready_members(report, json);
  } else {
    not_ready_members(report, json);
  }
  json.key("schema_version");
  json.integer(report::kSchemaVersion);
  reference_member(report, json);
  json.end_object();
  json.finish();
}

} // namespace permissions
