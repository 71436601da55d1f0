/*
 * Lays a diagnosis out as Markdown, from the title through the error, the principal and the
 * findings or a general sentence, down to the notes. Each block ends with a blank line of its own,
 * so a block that has nothing to show can be skipped without disturbing its neighbours. Values
 * from outside go through code_span, code_block or util::single_line, which keep them from
 * breaking the layout. A finding is joined to its advice by action and resource.
 */
#include "report/markdown_report.h"

#include "model/arn.h"
#include "report/json_report.h"
#include "report/json_writer.h"
#include "report/markdown.h"
#include "report/text_report.h"
#include "util/text.h"

namespace report {

namespace {

using model::AuthorizationFinding;
using model::Diagnosis;
using model::Remediation;

void write(util::OutputSink& sink, std::string_view text)
{
  sink.write(text);
}

// The tests run from general to specific: no AWS error at all, then a failure that isn't a denial
// or has no findings, then several findings by their number, and last a single finding spelled
// out. Two findings give "DENIED: 2 authorization checks".
std::string title(const Diagnosis& d)
{
  if (d.no_aws_error) {
    return std::string(kNoAwsErrorHeadline);
  }
  if (d.failure_kind != model::FailureKind::authorization || d.authorization.empty()) {
    return std::string(failure_headline(d.failure_kind));
  }
  if (d.authorization.size() >= 2) {
    return "DENIED: " + std::to_string(d.authorization.size()) + " authorization checks";
  }
  const AuthorizationFinding& only = d.authorization.front();
  std::string text = "DENIED";
  if (only.action) {
    text += ": " + code_span(*only.action);
  }
  if (only.resource) {
    text += " on " + code_span(*only.resource);
  }
  return text;
}

void error_block(util::OutputSink& sink, const Diagnosis& d)
{
  if (!d.error) {
    return;
  }
  write(sink, d.no_aws_error ? "**The text read**\n\n" : "**AWS error**\n\n");
  // The code is forced onto one line so that it stays in front of the message, while the message
  // keeps its own line breaks inside the block.
  code_block(sink, "text", util::single_line(d.error->code) + ": " + d.error->message);
  write(sink, "\n");
}

// Both fields must agree, and two unset optionals count as equal, so a finding without a resource
// matches a remediation without one. The first match wins, and findings with the same action and
// resource share it.
const Remediation* remediation_of(const Diagnosis& d, const AuthorizationFinding& finding)
{
  for (const Remediation& remediation : d.remediation) {
    if (remediation.action == finding.action && remediation.resource == finding.resource) {
      return &remediation;
    }
  }
  return nullptr;
}

void candidate_block(util::OutputSink& sink, const Remediation& remediation)
{
  if (remediation.candidate_policy) {
    write(sink, remediation.candidate_for
                  ? "**Candidate for the permissions boundary** " + code_span(*remediation.candidate_for) +
                      " (administrator review required)\n\n"
                  : std::string("**Candidate policy** (administrator review required)\n\n"));
    // The policy is rendered into a string first, because code_block has to see the whole text to
    // choose a fence longer than the backticks in it.
    util::StringSink document;
    JsonWriter json(document);
    write_candidate_policy(json, *remediation.candidate_policy);
    json.finish();
    code_block(sink, "json", document.text());
    write(sink, "\n");
  }
  // The check and the verification are tested on their own, so they are shown even if the
  // remediation carries no candidate policy.
  if (remediation.policy_validation) {
    write(sink, "- **Resource check:** ");
    write(sink, model::wording(remediation.policy_validation->status));
    write(sink, ": ");
    write(sink, util::single_line(remediation.policy_validation->detail));
    write(sink, "\n\n");
  }
  if (remediation.verification) {
    write(sink, "- **Verification:** ");
    write(sink, util::single_line(report::verification_wording(*remediation.verification)));
    write(sink, "\n\n");
  }
}

// The index counts from zero and is shown from one. The request heading appears when there are at
// least two findings, since a single one is already named in the title.
void finding_block(util::OutputSink& sink, const Diagnosis& d, const AuthorizationFinding& finding, std::size_t index)
{
  if (d.authorization.size() >= 2) {
    write(sink, "#### Request " + std::to_string(index + 1) + "\n\n");
  }
  write(sink, "- **Denied:** " + (finding.action ? code_span(*finding.action) : "an unknown action") + " on " +
                (finding.resource ? code_span(*finding.resource) : "a resource AWS did not report") + "\n");
  // An unset cause and a cause set to unknown read the same to the user.
  const bool known = finding.cause && *finding.cause != model::DenialCause::unknown;
  write(sink, "- **Layer:** ");
  write(sink, known ? model::reason_wording(*finding.cause) : "not known");
  write(sink, "\n");
  if (finding.policy) {
    write(sink, "- **Policy:** " + code_span(*finding.policy) + "\n");
  }
  // What AWS's evaluation names besides the policy.
  if (!finding.statement_ids.empty()) {
    write(sink, "- **Statements:**");
    for (const std::string& sid : finding.statement_ids) {
      write(sink, " " + code_span(sid));
    }
    write(sink, "\n");
  }
  if (finding.attached_to) {
    write(sink, "- **Attached to:** " + code_span(*finding.attached_to) + "\n");
  }
  if (finding.grant_id) {
    write(sink, "- **KMS grant:** " + code_span(*finding.grant_id) + "\n");
  }
  write(sink, "- **Evidence:** ");
  write(sink, model::wording(finding.evidence_source));
  write(sink, " (");
  write(sink, model::wording(finding.confidence));
  write(sink, ")\n");
  if (!finding.missing_context.empty()) {
    write(sink, "- **Could not verify runtime context:**");
    for (const std::string& key : finding.missing_context) {
      write(sink, " " + code_span(key));
    }
    write(sink, "\n");
  }
  write(sink, "- **Who must approve:** ");
  // Falls back to the owner wording for an unknown cause, so the line is never left without an
  // approver.
  write(sink, model::owner_wording(finding.cause.value_or(model::DenialCause::unknown)));
  write(sink, "\n\n");
  const Remediation* remediation = remediation_of(d, finding);
  if (remediation != nullptr) {
    write(sink, "**Next step:** ");
    write(sink, util::single_line(remediation->guidance));
    write(sink, "\n\n");
    candidate_block(sink, *remediation);
  }
}

void principal_line(util::OutputSink& sink, const Diagnosis& d)
{
  if (d.identity) {
    write(sink, "- **Principal:** " + code_span(model::administrator_principal(*d.identity)) + "\n");
  }
  if (d.credential_source) {
    write(sink, "- **Credential source:** ");
    write(sink, util::single_line(*d.credential_source));
    write(sink, "\n");
  }
  // One blank line closes the list, whichever of the two items were written; with neither, nothing
  // is added.
  if (d.identity || d.credential_source) {
    write(sink, "\n");
  }
}

void notes_block(util::OutputSink& sink, const Diagnosis& d)
{
  if (d.notes.empty()) {
    return;
  }
  write(sink, "**Notes**\n\n");
  for (const std::string& note : d.notes) {
    write(sink, "- ");
    // A note with a line break would fall out of its bullet, so it is put on one line.
    write(sink, util::single_line(note));
    write(sink, "\n");
  }
  write(sink, "\n");
}

} // namespace

// The kind of failure decides the middle part: a denial lists its findings, and other kinds get
// one sentence, even if findings are present. The notes come last in both cases.
void write_markdown_report(const Diagnosis& d, util::OutputSink& sink)
{
  write(sink, "### deniscope: " + title(d) + "\n\n");
  error_block(sink, d);
  principal_line(sink, d);
  if (d.failure_kind == model::FailureKind::authorization) {
    if (d.authorization.empty()) {
      write(sink, "Exact denial reason unknown.\n\n");
    }
    for (std::size_t i = 0; i < d.authorization.size(); ++i) {
      finding_block(sink, d, d.authorization[i], i);
    }
  } else {
    write(sink, (d.no_aws_error ? kNoAwsErrorSentence : failure_sentence(d.failure_kind)));
    write(sink, "\n\n");
  }
  notes_block(sink, d);
}

std::string render_markdown_report(const Diagnosis& diagnosis)
{
  util::StringSink sink;
  write_markdown_report(diagnosis, sink);
  return sink.text();
}

// Statements are joined in the order of the remediations and repeated ones are kept. The version
// comes from the first candidate found; later candidates add statements only. A result without a
// value means that no remediation had a candidate, which differs from a policy with no statements.
std::optional<model::CandidatePolicy> combined_candidate_policy(const Diagnosis& diagnosis)
{
  std::optional<model::CandidatePolicy> combined;
  for (const Remediation& remediation : diagnosis.remediation) {
    if (!remediation.candidate_policy) {
      continue;
    }
    if (!combined) {
      combined.emplace();
      combined->Version = remediation.candidate_policy->Version;
    }
    for (const model::PolicyStatement& statement : remediation.candidate_policy->Statement) {
      combined->Statement.push_back(statement);
    }
  }
  return combined;
}

} // namespace report
