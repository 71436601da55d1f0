#pragma once

// The human-readable rendering of a finished diagnosis: plain UTF-8 with line
// feeds, values printed as they are.

#include "model/diagnosis.h"
#include "util/sink.h"

#include <string>

namespace report {

enum class Verbosity { standard, verbose };
// Colour for the headline, for a terminal that shows it.
enum class Colour { off, on };

void write_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity, util::OutputSink& sink);
void write_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity, Colour colour,
                       util::OutputSink& sink);
// The headline and sentence of a text in which no AWS error was found.
inline constexpr std::string_view kNoAwsErrorHeadline = "NO AWS ERROR FOUND";
inline constexpr std::string_view kNoAwsErrorSentence =
  "deniscope found no AWS error in this text: no error code, request or denial that AWS or an AWS SDK prints.";

// The headline of a failure that is not a denial, and the sentence under it.
std::string_view failure_headline(model::FailureKind kind);
std::string_view failure_sentence(model::FailureKind kind);

// The escape sequence that starts a headline of `kind`, and the one that
// ends any colour.
std::string_view headline_colour(model::FailureKind kind);
inline constexpr std::string_view kColourEnd = "\x1b[0m";

// What to do about a failure that is not a denial (the NEXT STEP of its
// report); empty when its failure sentence says it all.
std::string failure_next_step(const model::Diagnosis& diagnosis);

// What the simulation with a candidate added found, in one sentence.
std::string verification_wording(const model::CandidateVerification& verification);

std::string render_text_report(const model::Diagnosis& diagnosis, Verbosity verbosity);

} // namespace report
