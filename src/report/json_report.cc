#include "report/json_report.h"

namespace report {

namespace {

void optional_member(JsonWriter& json, std::string_view name, const std::optional<std::string>& value)
{
  if (value) {
    json.member(name, *value);
  }
}

void list_member(JsonWriter& json, std::string_view name, const std::vector<std::string>& values)
{
  if (values.empty()) {
    return;
  }
  json.key(name);
  json.begin_array();
  for (const std::string& value : values) {
    json.string(value);
  }
  json.end_array();
}

void write_error(JsonWriter& json, const model::AwsError& error)
{
  json.begin_object();
  json.member("code", error.code);
  json.member("message", error.message);
  optional_member(json, "request_id", error.request_id);
  json.end_object();
}

void write_policy_check(JsonWriter& json, const model::PolicyCheck& check)
{
  json.begin_object();
  json.member("status", model::to_string(check.status));
  json.member("detail", check.detail);
  list_member(json, "resource_types", check.resource_types);
  json.end_object();
}

void write_remediation(JsonWriter& json, const model::Remediation& remediation)
{
  json.begin_object();
  optional_member(json, "action", remediation.action);
  optional_member(json, "resource", remediation.resource);
  json.member("guidance", remediation.guidance);
  if (remediation.candidate_policy) {
    json.key("candidate_policy");
    write_candidate_policy(json, *remediation.candidate_policy);
  }
  optional_member(json, "candidate_for", remediation.candidate_for);
  if (remediation.policy_validation) {
    json.key("policy_validation");
    write_policy_check(json, *remediation.policy_validation);
  }
  if (remediation.verification) {
    const model::CandidateVerification& verification = *remediation.verification;
    json.key("verification");
    json.begin_object();
    json.member("status", model::to_string(verification.status));
    if (verification.cause) {
      json.member("cause", model::to_string(*verification.cause));
    }
    optional_member(json, "policy", verification.policy);
    json.member("detail", verification.detail);
    json.end_object();
  }
  json.end_object();
}

} // namespace

void write_candidate_policy(JsonWriter& json, const model::CandidatePolicy& policy)
{
  json.begin_object();
  json.member("Version", policy.Version);
  json.key("Statement");
  json.begin_array();
  for (const model::PolicyStatement& statement : policy.Statement) {
    json.begin_object();
    json.member("Effect", statement.Effect);
    json.member("Action", statement.Action);
    json.member("Resource", statement.Resource);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

void write_identity(JsonWriter& json, const model::CallerIdentity& identity)
{
  json.begin_object();
  // Absent when the text named the principal without a usable account.
  if (!identity.account_id.empty()) {
    json.member("account_id", identity.account_id);
  }
  json.member("arn", identity.arn);
  json.member("principal_type", model::to_string(identity.principal_type));
  optional_member(json, "role_name", identity.role_name);
  optional_member(json, "user_name", identity.user_name);
  optional_member(json, "session_name", identity.session_name);
  json.end_object();
}

void write_finding(JsonWriter& json, const model::AuthorizationFinding& finding)
{
  json.begin_object();
  optional_member(json, "action", finding.action);
  optional_member(json, "resource", finding.resource);
  json.member("decision", model::to_string(finding.decision));
  if (finding.cause) {
    json.member("cause", model::to_string(*finding.cause));
  }
  optional_member(json, "policy", finding.policy);
  list_member(json, "statement_ids", finding.statement_ids);
  optional_member(json, "attached_to", finding.attached_to);
  optional_member(json, "grant_id", finding.grant_id);
  json.member("evidence_source", model::to_string(finding.evidence_source));
  json.member("confidence", model::to_string(finding.confidence));
  list_member(json, "missing_context", finding.missing_context);
  if (!finding.evaluated_statements.empty()) {
    json.key("evaluated_statements");
    json.begin_array();
    for (const model::OutsideJson& statement : finding.evaluated_statements) {
      write_outside_json(json, statement);
    }
    json.end_array();
  }
  json.end_object();
}

void write_outside_json(JsonWriter& json, const model::OutsideJson& value)
{
  using Kind = model::OutsideJson::Kind;
  switch (value.kind) {
  case Kind::null:
    json.null();
    return;
  case Kind::boolean:
    json.boolean(value.text == "true");
    return;
  case Kind::number:
    json.number_text(value.text);
    return;
  case Kind::string:
    json.string(value.text);
    return;
  case Kind::array:
    json.begin_array();
    for (const model::OutsideJson& element : value.elements) {
      write_outside_json(json, element);
    }
    json.end_array();
    return;
  case Kind::object:
    json.begin_object();
    for (std::size_t i = 0; i < value.elements.size() && i < value.names.size(); ++i) {
      json.key(value.names[i]);
      write_outside_json(json, value.elements[i]);
    }
    json.end_object();
    return;
  }
}

void write_diagnosis_json(const model::Diagnosis& diagnosis, util::OutputSink& sink)
{
  JsonWriter json(sink);
  json.begin_object();
  json.key("schema_version");
  json.integer(kSchemaVersion);
  json.member("result", diagnosis.result);
  json.key("exit_code");
  json.integer(diagnosis.exit_code);
  json.member("failure_kind", model::to_string(diagnosis.failure_kind));
  if (diagnosis.identity) {
    json.key("identity");
    write_identity(json, *diagnosis.identity);
  }
  if (diagnosis.error) {
    json.key("error");
    write_error(json, *diagnosis.error);
  }
  if (!diagnosis.authorization.empty()) {
    json.key("authorization");
    json.begin_array();
    for (const model::AuthorizationFinding& finding : diagnosis.authorization) {
      write_finding(json, finding);
    }
    json.end_array();
  }
  if (!diagnosis.remediation.empty()) {
    json.key("remediation");
    json.begin_array();
    for (const model::Remediation& remediation : diagnosis.remediation) {
      write_remediation(json, remediation);
    }
    json.end_array();
  }
  optional_member(json, "credential_source", diagnosis.credential_source);
  list_member(json, "notes", diagnosis.notes);
  // --- client-side monitoring: present only when the SDK reported its calls.
  if (!diagnosis.calls.empty()) {
    json.key("calls");
    json.begin_array();
    for (const model::CallRow& row : diagnosis.calls) {
      json.begin_object();
      json.member("service", row.service);
      json.member("operation", row.operation);
      json.member("region", row.region);
      if (row.status) {
        json.key("status");
        json.integer(*row.status);
      }
      json.member("error_code", row.error_code);
      json.key("count");
      json.integer(row.count);
      json.end_object();
    }
    json.end_array();
  }
  json.end_object();
  json.finish();
}

std::string render_diagnosis_json(const model::Diagnosis& diagnosis)
{
  util::StringSink sink;
  write_diagnosis_json(diagnosis, sink);
  return sink.text();
}

} // namespace report
