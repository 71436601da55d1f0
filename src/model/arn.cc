#include "model/arn.h"

#include <algorithm>

#include "util/text.h"

#include <vector>

namespace model {

namespace {

// Splits at ":" into at most `max_fields` fields; the last keeps any further colons.
std::vector<std::string_view> split_fields(std::string_view text, std::size_t max_fields)
{
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() + 1 < max_fields) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      break;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

} // namespace

std::optional<CallerIdentity> parse_principal_arn(std::string_view arn)
{
  const std::vector<std::string_view> fields = split_fields(arn, 6);
  if (fields.size() < 6 || fields[0] != "arn" || (fields[2] != "iam" && fields[2] != "sts")) {
    return std::nullopt;
  }
  CallerIdentity identity;
  identity.account_id = std::string(fields[4]);
  identity.arn = std::string(arn);
  const std::string_view resource = fields[5];


  if (resource == "root") {
    identity.principal_type = PrincipalType::root;
  } else if (util::starts_with(resource, "assumed-role/")) {
    const std::string_view rest = resource.substr(13);
    const std::size_t last_slash = rest.rfind('/');
    if (last_slash == std::string_view::npos) {
      identity.principal_type = PrincipalType::unknown;
    } else {
      identity.principal_type = PrincipalType::assumed_role;
      identity.role_name = std::string(rest.substr(0, last_slash));
      identity.session_name = std::string(rest.substr(last_slash + 1));
    }
  } else if (util::starts_with(resource, "role/")) {
    identity.principal_type = PrincipalType::role;
    identity.role_name = std::string(resource.substr(5));
  } else if (util::starts_with(resource, "user/")) {
    identity.principal_type = PrincipalType::user;
    identity.user_name = std::string(resource.substr(5));
  } else if (util::starts_with(resource, "federated-user/")) {
    identity.principal_type = PrincipalType::federated_user;
    identity.user_name = std::string(resource.substr(15));
  } else {
    identity.principal_type = PrincipalType::unknown;
  }
  return identity;
}

std::optional<std::string> policy_source_arn(const CallerIdentity& identity)
{

  switch (identity.principal_type) {
  case PrincipalType::role:
  case PrincipalType::user:
    return identity.arn;
  case PrincipalType::assumed_role: {
    if (!identity.role_name) {
      return std::nullopt;
    }
    // Keep the caller's partition (aws-cn, aws-us-gov): a role ARN in
    // another partition does not exist.
    const std::vector<std::string_view> fields = split_fields(identity.arn, 3);
    const std::string partition = fields.size() >= 3 && !fields[1].empty() ? std::string(fields[1]) : "aws";
    return "arn:" + partition + ":iam::" + identity.account_id + ":role/" + *identity.role_name;
  }
  default:
    return std::nullopt;
  }
}

std::string administrator_principal(const CallerIdentity& identity)
{
  return policy_source_arn(identity).value_or(identity.arn);
}

namespace {

constexpr std::string_view kMismatchStart = "Caller account ";
constexpr std::string_view kMismatchEnd = "; check the selected profile or cross-account access.";

} // namespace

std::string_view organizations_target_id(std::string_view arn)
{
  const std::size_t slash = arn.find_last_of('/');
  return slash == std::string_view::npos ? arn : arn.substr(slash + 1);
}

bool is_arn_or_wildcard(std::string_view resource)
{
  return resource == "*" || resource.starts_with("arn:");
}

bool is_resource_name(std::string_view resource)
{
  return !resource.empty() && !is_arn_or_wildcard(resource) && resource.front() != '-' &&
         resource.find("://") == std::string_view::npos;
}

bool is_account_id(std::string_view account)
{
  return account.size() == 12 && std::all_of(account.begin(), account.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> unusable_account_note(const CallerIdentity& identity)
{
  const std::vector<std::string_view> fields = split_fields(identity.arn, 6);
  if (fields.size() < 5 || is_account_id(fields[4])) {
    return std::nullopt;
  }
  return "The principal " + identity.arn + " is shown as the text states it; its account (" + std::string(fields[4]) +
         ") is not a 12-digit account ID, so it is not used for AWS calls.";
}

std::optional<std::string> account_mismatch_note(const std::optional<CallerIdentity>& identity,
                                                 const std::optional<std::string>& resource)
{
  if (!identity || !resource) {
    return std::nullopt;
  }
  const std::vector<std::string_view> fields = split_fields(*resource, 6);
  if (fields.size() < 5) {
    return std::nullopt;
  }
  const std::string_view account = fields[4];
  if (account.size() != 12) {
    return std::nullopt;
  }
  for (char c : account) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  if (identity->account_id == account || identity->account_id.empty()) {
    return std::nullopt;
  }
  return std::string(kMismatchStart) + identity->account_id + " differs from target resource account " +
         std::string(account) + std::string(kMismatchEnd);
}

bool is_account_mismatch_note(std::string_view note)
{
  return note.starts_with(kMismatchStart) && note.ends_with(kMismatchEnd);
}

} // namespace model
