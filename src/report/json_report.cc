#include "report/json_report.h"

namespace report {

namespace {

using nlohmann::ordered_json;

void put(ordered_json& object, const char* key, const std::optional<std::string>& value)
{
  if (value) {
    object[key] = *value;
  }
}

void put(ordered_json& object, const char* key, const std::vector<std::string>& values)
{
  if (!values.empty()) {
    object[key] = values;
  }
}

ordered_json error_json(const model::AwsError& error)
{
  ordered_json object = ordered_json::object();
  object["code"] = error.code;
  object["message"] = error.message;
  put(object, "request_id", error.request_id);
  return object;
}

ordered_json policy_check_json(const model::PolicyCheck& check)
{
  ordered_json object = ordered_json::object();
  object["status"] = model::to_string(check.status);
  object["detail"] = check.detail;
  put(object, "resource_types", check.resource_types);
  return object;
}

ordered_json remediation_json(const model::Remediation& remediation)
{
  ordered_json object = ordered_json::object();
  put(object, "action", remediation.action);
  put(object, "resource", remediation.resource);
  object["guidance"] = remediation.guidance;
  if (remediation.candidate_policy) {
    object["candidate_policy"] = candidate_policy_json(*remediation.candidate_policy);
  }
  if (remediation.policy_validation) {
    object["policy_validation"] = policy_check_json(*remediation.policy_validation);
  }
  return object;
}

} // namespace

ordered_json candidate_policy_json(const model::CandidatePolicy& policy)
{
  ordered_json object = ordered_json::object();
  object["Version"] = policy.Version;
  ordered_json statements = ordered_json::array();
  for (const model::PolicyStatement& statement : policy.Statement) {
    ordered_json entry = ordered_json::object();
    entry["Effect"] = statement.Effect;
    entry["Action"] = statement.Action;
    entry["Resource"] = statement.Resource;
    statements.push_back(std::move(entry));
  }
  object["Statement"] = std::move(statements);
  return object;
}

ordered_json identity_json(const model::CallerIdentity& identity)
{
  ordered_json object = ordered_json::object();
  object["account_id"] = identity.account_id;
  object["arn"] = identity.arn;
  object["principal_type"] = model::to_string(identity.principal_type);
  put(object, "role_name", identity.role_name);
  put(object, "user_name", identity.user_name);
  put(object, "session_name", identity.session_name);
  return object;
}

ordered_json finding_json(const model::AuthorizationFinding& finding)
{
  ordered_json object = ordered_json::object();
  put(object, "action", finding.action);
  put(object, "resource", finding.resource);
  object["decision"] = model::to_string(finding.decision);
  if (finding.cause) {
    object["cause"] = model::to_string(*finding.cause);
  }
  put(object, "policy", finding.policy);
  object["evidence_source"] = model::to_string(finding.evidence_source);
  object["confidence"] = model::to_string(finding.confidence);
  put(object, "missing_context", finding.missing_context);
  return object;
}

ordered_json diagnosis_json(const model::Diagnosis& diagnosis)
{
  ordered_json object = ordered_json::object();
  object["result"] = diagnosis.result;
  object["exit_code"] = diagnosis.exit_code;
  object["failure_kind"] = model::to_string(diagnosis.failure_kind);
  if (diagnosis.identity) {
    object["identity"] = identity_json(*diagnosis.identity);
  }
  if (diagnosis.error) {
    object["error"] = error_json(*diagnosis.error);
  }
  if (!diagnosis.authorization.empty()) {
    ordered_json findings = ordered_json::array();
    for (const model::AuthorizationFinding& finding : diagnosis.authorization) {
      findings.push_back(finding_json(finding));
    }
    object["authorization"] = std::move(findings);
  }
  if (!diagnosis.remediation.empty()) {
    ordered_json remediations = ordered_json::array();
    for (const model::Remediation& remediation : diagnosis.remediation) {
      remediations.push_back(remediation_json(remediation));
    }
    object["remediation"] = std::move(remediations);
  }
  put(object, "credential_source", diagnosis.credential_source);
  put(object, "notes", diagnosis.notes);
  return object;
}

std::string render_json(const ordered_json& value)
{
  // Invalid UTF-8 cannot reach here (outside text is decoded first); replace
  // rather than throw should it ever.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string render_diagnosis_json(const model::Diagnosis& diagnosis)
{
  return render_json(diagnosis_json(diagnosis));
}

} // namespace report
