#pragma once

// Who made a request: principal ARNs read into identities, the IAM ARN that
// policy simulation accepts for them, and the cross-account note.

#include "model/diagnosis.h"

#include <optional>
#include <string>
#include <string_view>

namespace model {

// Nothing when the text is not a principal ARN of IAM or STS.
std::optional<CallerIdentity> parse_principal_arn(std::string_view arn);

// The IAM user or role ARN for simulation, in the caller's own partition;
// nothing for root, federated and unrecognised principals.
std::optional<std::string> policy_source_arn(const CallerIdentity& identity);

// The principal an administrator should grant to: the policy source ARN, or
// the identity's own ARN where there is none.
std::string administrator_principal(const CallerIdentity& identity);

// The id that ends an AWS Organizations ARN of a root, OU or account
// ("ou-ab12-34567890", "r-ab12", "111122223333"); the text itself when it
// holds no "/".
std::string_view organizations_target_id(std::string_view arn);

// Whether a resource as a denial names it can go into a policy or an AWS call:
// an ARN or "*", not a name such as "user alice" or "policy path /".
bool is_arn_or_wildcard(std::string_view resource);

// Whether a resource is a name AWS gave instead of an ARN ("role NAME",
// "user alice", a secret's name): not an ARN, not "*", and not a value that
// looks like an option or a URL.
bool is_resource_name(std::string_view resource);

// Whether the text is a 12-digit AWS account ID.
bool is_account_id(std::string_view account);
// For a principal whose ARN names no usable account (redacted as "xxxx",
// "<account-id>", "***", or typed short): that it is kept as stated and not
// used for AWS calls. Nothing for an ARN with a real account ID.
std::optional<std::string> unusable_account_note(const CallerIdentity& identity);

std::optional<std::string> account_mismatch_note(const std::optional<CallerIdentity>& identity,
                                                 const std::optional<std::string>& resource);

// Whether `note` is one that account_mismatch_note wrote.
bool is_account_mismatch_note(std::string_view note);

} // namespace model
