#include "model/classify.h"

#include "util/text.h"

#include <algorithm>
#include <array>

namespace model {

namespace {

using util::contains;

constexpr std::array kAuthenticationCodes = {
  std::string_view("AuthFailure"), std::string_view("ExpiredToken"), std::string_view("RequestExpired"),
  std::string_view("NoCredentialsError"), std::string_view("NoCredentialsFound"),
  std::string_view("InvalidClientTokenId"), std::string_view("ExpiredTokenException"),
  std::string_view("SignatureDoesNotMatch"), std::string_view("InvalidSignatureException"),
  std::string_view("UnrecognizedClientException"),
};
// S3 answers a denied HEAD request without a body; the AWS CLI then prints
// the bare status code "403" as the error code.
constexpr std::array kAuthorizationCodes = {
  std::string_view("AccessDenied"), std::string_view("AccessDeniedException"),
  std::string_view("UnauthorizedOperation"), std::string_view("AuthorizationError"),
  std::string_view("NotAuthorized"), std::string_view("NotAuthorizedException"), std::string_view("403"),
};
constexpr std::array kConfigurationCodes = {
  std::string_view("NoRegion"), std::string_view("ProfileNotFound"), std::string_view("InvalidConfigError"),
  std::string_view("ParamValidation"), std::string_view("ParameterValidationError"),
};
constexpr std::array kNetworkCodes = {
  std::string_view("ReadTimeoutError"), std::string_view("ConnectTimeoutError"),
  std::string_view("EndpointConnectionError"), std::string_view("ConnectionClosedError"),
  std::string_view("SSLValidationError"),
};
constexpr std::array kNotFoundCodes = {
  std::string_view("NoSuchBucket"), std::string_view("NoSuchKey"), std::string_view("NoSuchEntity"),
  std::string_view("ResourceNotFoundException"), std::string_view("NotFoundException"), std::string_view("404"),
};

template<std::size_t N> bool is_one_of(std::string_view code, const std::array<std::string_view, N>& codes)
{
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// What the AWS CLI prints on its own, without an AWS error code, for a
// broken local configuration (exact case).
bool names_configuration_problem(std::string_view message)
{
  if (contains(message, "You must specify a region")) {
    return true;
  }
  const std::size_t profile = message.find("The config profile (");
  if (profile != std::string_view::npos && message.find(") could not be found", profile) != std::string_view::npos) {
    return true;
  }
  return contains(message, "Parameter validation failed:") ||
         contains(message, "aws: error: the following arguments are required:") ||
         contains(message, "aws: error: argument ") || contains(message, "Unknown options: ");
}

bool names_network_problem(std::string_view message, std::string_view lowered)
{
  return contains(lowered, "could not connect to the endpoint") ||
         contains(message, "Connect timeout on endpoint URL: ") || contains(message, "Read timeout on endpoint URL: ");
}

// A message that plainly states a denial, with an unknown code or none:
// "User: ... is not authorized to perform: ...", "You are not authorized to
// perform this operation", "Access Denied".
bool states_denial(std::string_view lowered)
{
  return contains(lowered, "not authorized to perform") || contains(lowered, "access denied") ||
         contains(lowered, "accessdenied");
}

struct CausePhrase
{
  std::array<std::string_view, 2> all_of;
  DenialCause cause;
};

// The first row whose phrases all occur in the lower-cased message wins.
constexpr std::array kCausePhrases = {
  CausePhrase{{"permissions boundary", ""}, DenialCause::permissions_boundary},
  CausePhrase{{"service control policy", ""}, DenialCause::service_control_policy},
  CausePhrase{{"resource control policy", ""}, DenialCause::resource_control_policy},
  CausePhrase{{"vpc endpoint policy", ""}, DenialCause::vpc_endpoint_policy},
  CausePhrase{{"session policy", ""}, DenialCause::session_policy},
  // AWS's documented wording for a session policy.
  CausePhrase{{"sessions policy", ""}, DenialCause::session_policy},
  CausePhrase{{"role trust policy", ""}, DenialCause::role_trust_policy},
  CausePhrase{{"trust policy", ""}, DenialCause::role_trust_policy},
  CausePhrase{{"key policy", "kms"}, DenialCause::kms_key_policy},
  CausePhrase{{"resource-based policy", ""}, DenialCause::resource_policy},
  CausePhrase{{"resource policy", ""}, DenialCause::resource_policy},
  CausePhrase{{"explicit deny in an identity-based policy", ""}, DenialCause::identity_policy_explicit_deny},
  CausePhrase{{"no identity-based policy allows", ""}, DenialCause::missing_identity_allow},
  CausePhrase{{"condition", ""}, DenialCause::condition},
};

std::string_view bare_code(std::string_view code)
{
  const std::size_t hash = code.rfind('#');
  return hash == std::string_view::npos ? code : code.substr(hash + 1);
}

} // namespace

FailureKind classify_failure(std::string_view code, std::string_view message)
{
  return classify_failure(code, message, util::lower_for_phrase_search(message));
}

FailureKind classify_failure(std::string_view code_text, std::string_view message, std::string_view lowered)
{
  const std::string_view code = bare_code(code_text);
  if (is_one_of(code, kAuthenticationCodes) || contains(lowered, "unable to locate credentials")) {
    return FailureKind::authentication;
  }
  if (is_one_of(code, kAuthorizationCodes)) {
    return FailureKind::authorization;
  }
  if (is_one_of(code, kConfigurationCodes) || names_configuration_problem(message)) {
    return FailureKind::configuration;
  }
  if (is_one_of(code, kNetworkCodes) || names_network_problem(message, lowered)) {
    return FailureKind::network;
  }
  if (is_one_of(code, kNotFoundCodes)) {
    return FailureKind::resource_not_found;
  }
  if (states_denial(lowered)) {
    return FailureKind::authorization;
  }
  return FailureKind::other;
}

std::optional<DenialCause> reported_cause(std::string_view message)
{
  return reported_cause_in_lowered(util::lower_for_phrase_search(message));
}

std::optional<DenialCause> reported_cause_in_lowered(std::string_view lowered)
{
  for (const CausePhrase& row : kCausePhrases) {
    const bool all = std::all_of(row.all_of.begin(), row.all_of.end(),
                                 [&](std::string_view phrase) { return phrase.empty() || contains(lowered, phrase); });
    if (all) {
      return row.cause;
    }
  }
  return std::nullopt;
}

std::string_view guidance_for(DenialCause cause)
{
  switch (cause) {
  case DenialCause::missing_identity_allow:
    return "If this access is expected, ask an administrator to add an identity-policy Allow for the reported action and resource.";
  case DenialCause::identity_policy_explicit_deny:
    return "An additional Allow will not override this denial. Ask the identity-policy owner to review the explicit Deny.";
  case DenialCause::permissions_boundary:
    return "An identity-policy Allow alone will not fix this. Ask the boundary owner to permit the action, then verify the identity policy also allows it.";
  case DenialCause::service_control_policy:
    return "An identity-policy Allow will not override this. Ask the AWS Organizations administrator to review the service control policy.";
  case DenialCause::resource_control_policy:
    return "An identity-policy Allow will not override this. Ask the AWS Organizations administrator to review the resource control policy.";
  case DenialCause::resource_policy:
    return "Ask the resource owner to review its resource-based policy; an identity-policy change alone may not fix this.";
  case DenialCause::session_policy:
    return "Ask whoever creates the role session to review its session policy; changing the role policy alone may not fix this session.";
  case DenialCause::vpc_endpoint_policy:
    return "Ask the VPC endpoint owner to review the endpoint policy; an identity-policy Allow will not override it.";
  case DenialCause::role_trust_policy:
    return "Ask the role owner to review the role trust policy and the caller allowed to assume it.";
  case DenialCause::kms_key_policy:
    return "Ask the KMS key administrator to review the key policy; an identity-policy Allow alone may not grant access.";
  case DenialCause::condition:
    return "Review the policy conditions and the request context reported by AWS before changing permissions.";
  case DenialCause::unknown:
    return "";
  }
  return "";
}

std::optional<Remediation> remediation_for(const AuthorizationFinding& finding)
{
  if (!finding.cause || *finding.cause == DenialCause::unknown) {
    return std::nullopt;
  }
  Remediation remediation;
  remediation.action = finding.action;
  remediation.resource = finding.resource;
  remediation.guidance = std::string(guidance_for(*finding.cause));
  if (*finding.cause == DenialCause::missing_identity_allow && finding.action && finding.resource) {
    CandidatePolicy policy;
    policy.Statement.push_back(PolicyStatement{"Allow", *finding.action, *finding.resource});
    remediation.candidate_policy = std::move(policy);
  }
  return remediation;
}

} // namespace model
