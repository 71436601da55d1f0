#pragma once

// The steps `run` and `explain` share: read what an error text says by
// itself, check the policies a diagnosis proposes, write its report.

#include "aws/inferred_request.h"
#include "model/diagnosis.h"
#include "model/parsed_error.h"
#include "runner/aws_cli_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// What an error text says by itself.
struct ErrorReading
{
  std::optional<model::ParsedError> parsed;
  model::FailureKind kind = model::FailureKind::other;
  // The principal the error names.
  std::optional<model::CallerIdentity> identity;
  // The denials after the one diagnosed, if any.
  std::vector<std::string> notes;
};

// Credentials in `text` are masked before it is parsed: a message cut out
// of "name: value" would no longer show that its start is a secret.
ErrorReading read_error_text(std::string text);

// The findings of a denial from the text alone, without an AWS call; none
// for a failure that is not a denial. What the text does not name may come
// from `inferred`.
std::vector<model::AuthorizationFinding> offline_findings(const ErrorReading& reading,
                                                          const aws::InferredRequest& inferred = {});

// Whether the text held an AWS error at all, rather than whatever a failing
// program printed.
bool holds_aws_error(const ErrorReading& reading);

// Follows up a denial that no AWS CLI command line describes (a pasted
// text, another program's output) through the AWS CLI of `context`: the
// caller's identity, then the authorization details, the decoding and the
// simulation for the principal the text names (the caller when it names
// none). A principal of another account than the caller's is not simulated
// and its message not decoded: a note says whose credentials they need.
// The identity becomes the denied principal; the notes get those of the calls.
std::vector<model::AuthorizationFinding> follow_up_named_principal(const runner::AwsCliContext& context,
                                                                   std::uint64_t timeout_seconds,
                                                                   ErrorReading& reading);

// A diagnosis's candidate policies, checked against the public reference
// (permissions::check_candidate_policies on its remediation); the request
// time limit is 1 second for a `diagnostic_timeout` up to 1, 2 above.
void validate_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t diagnostic_timeout);
// The same, and, in parallel with it, each candidate verified: the denied
// action on the denied resource simulated once more for the principal with
// the candidate added. Without `context` (no AWS CLI to ask) each candidate
// is "not checked".
void validate_candidate_policies(model::Diagnosis& diagnosis, std::uint64_t diagnostic_timeout,
                                 const runner::AwsCliContext* context);

struct ReportLayout
{
  bool json = false;
  bool verbose = false;
  bool redact = false;
  bool markdown = false;
  bool colour = false;
};

// Writes the report to `fd`; false, after an error line unless the reader
// of a pipe has gone, when it could not be written.
bool write_diagnosis(model::Diagnosis diagnosis, const ReportLayout& layout, int fd);

// The outcome of writing only the candidate policy document.
enum class PolicyOutput { written, no_candidate, not_written };

// Writes the candidate policy document alone (every candidate statement in
// one document, redacted when asked) to `fd`, or one line saying there is
// none.
PolicyOutput write_policy_only(model::Diagnosis diagnosis, bool redact, int fd);

} // namespace commands
