#pragma once

// The JSON diagnostic object: the machine-readable form of a diagnosis, with
// fixed key order and absent values left out.

#include "model/diagnosis.h"

#include <nlohmann/json.hpp>

#include <string>

namespace report {

nlohmann::ordered_json candidate_policy_json(const model::CandidatePolicy& policy);
nlohmann::ordered_json identity_json(const model::CallerIdentity& identity);
nlohmann::ordered_json finding_json(const model::AuthorizationFinding& finding);
nlohmann::ordered_json diagnosis_json(const model::Diagnosis& diagnosis);

// Two-space indentation, UTF-8 unescaped, one line feed at the end.
std::string render_json(const nlohmann::ordered_json& value);
std::string render_diagnosis_json(const model::Diagnosis& diagnosis);

} // namespace report
