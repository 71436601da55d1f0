#include "model/assemble.h"

#include "model/classify.h"
#include "model/mask.h"

namespace model {

Diagnosis assemble_diagnosis(std::int32_t exit_code, FailureKind kind, std::optional<CallerIdentity> identity,
                             std::optional<ParsedError> parsed, std::vector<AuthorizationFinding> findings,
                             std::vector<std::string> notes, std::optional<std::string> credential_source)
{
  Diagnosis diagnosis;
  diagnosis.result = std::string(result_word(kind));
  diagnosis.exit_code = exit_code;
  diagnosis.failure_kind = kind;

  if (identity) {
    // A real account ID is twelve digits and passes unchanged; one read from
    // an AWS answer is outside text like the rest and is masked too.
    mask_identity(*identity);
  }
  diagnosis.identity = std::move(identity);

  if (parsed) {
    AwsError error{std::move(parsed->code), std::move(parsed->message), std::move(parsed->request_id)};
    mask_in_place(error.code);
    mask_in_place(error.message);
    mask_in_place(error.request_id);
    diagnosis.error = std::move(error);
  }

  for (AuthorizationFinding& finding : findings) {
    mask_finding(finding);
  }
  for (const AuthorizationFinding& finding : findings) {
    if (auto remediation = remediation_for(finding)) {
      diagnosis.remediation.push_back(std::move(*remediation));
    }
  }
  diagnosis.authorization = std::move(findings);

  for (std::string& note : notes) {
    mask_in_place(note);
  }
  diagnosis.notes = std::move(notes);
  mask_in_place(credential_source);
  diagnosis.credential_source = std::move(credential_source);
  return diagnosis;
}

} // namespace model
