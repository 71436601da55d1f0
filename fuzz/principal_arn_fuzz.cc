// Principal ARNs: what is read back is what was given, and the ARN that
// policy simulation is given for a principal reads back as that role or user.
#include "fuzz_support.h"
#include "model/arn.h"
#include "model/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<model::CallerIdentity> identity = model::parse_principal_arn(input);
  if (!identity) {
    return 0;
  }
  fuzz::check(identity->arn == input, "the identity does not keep its ARN", identity->arn);
  fuzz::check(input.starts_with("arn:"), "a non-ARN was read as a principal", input);
  fuzz::check(identity->account_id.find(':') == std::string::npos, "the account holds a colon",
              identity->account_id);

  const std::optional<std::string> source = model::policy_source_arn(*identity);
  if (source) {
    const std::optional<model::CallerIdentity> again = model::parse_principal_arn(*source);
    fuzz::check(again.has_value(), "the policy source ARN does not read back", *source);
    fuzz::check(again->account_id == identity->account_id, "the policy source ARN changed the account", *source);
    fuzz::check(again->principal_type == model::PrincipalType::role ||
                  again->principal_type == model::PrincipalType::user,
                "the policy source ARN is neither a role nor a user", *source);
    if (identity->principal_type == model::PrincipalType::assumed_role) {
      fuzz::check(again->role_name == identity->role_name, "the policy source ARN changed the role", *source);
    }
  }
  fuzz::check(!model::administrator_principal(*identity).empty(), "no principal to grant to", input);
  (void)model::account_mismatch_note(identity, std::string(input));

  const model::CallerIdentity redacted = model::redact_identity(*identity);
  fuzz::check(redacted.principal_type == identity->principal_type, "redaction changed the principal type",
              redacted.arn);
  return 0;
}
