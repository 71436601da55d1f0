#pragma once

// The Markdown layout of a diagnosis, made to be pasted into a ticket: a
// title line, the AWS error in a code block, the layer and its evidence, the
// principal, the candidate policy with its check, who must approve, and the
// notes.

#include "model/diagnosis.h"
#include "util/sink.h"

#include <optional>
#include <string>

namespace report {

void write_markdown_report(const model::Diagnosis& diagnosis, util::OutputSink& sink);
std::string render_markdown_report(const model::Diagnosis& diagnosis);

// Every statement of every candidate policy of the diagnosis, as one policy
// document; none when there is no candidate.
std::optional<model::CandidatePolicy> combined_candidate_policy(const model::Diagnosis& diagnosis);

} // namespace report
