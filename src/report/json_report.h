#pragma once

// The JSON diagnostic object: the machine-readable form of a diagnosis, with
// fixed key order and absent values left out.

#include "model/diagnosis.h"
#include "report/json_writer.h"
#include "util/sink.h"

#include <string>

namespace report {

// Pieces shared with the other JSON reports.
void write_candidate_policy(JsonWriter& json, const model::CandidatePolicy& policy);
void write_identity(JsonWriter& json, const model::CallerIdentity& identity);
void write_finding(JsonWriter& json, const model::AuthorizationFinding& finding);
// An outside JSON value as it was read (a policy statement AWS evaluated).
void write_outside_json(JsonWriter& json, const model::OutsideJson& value);

void write_diagnosis_json(const model::Diagnosis& diagnosis, util::OutputSink& sink);
std::string render_diagnosis_json(const model::Diagnosis& diagnosis);

} // namespace report
