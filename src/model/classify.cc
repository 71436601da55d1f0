#include "model/classify.h"

#include "model/arn.h"

#include "util/regex.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace model {

namespace {

using util::contains;

// A lower-case phrase in the lower-cased message. The search compares two
// bytes at sixteen places at once: a few dozen phrases cost little even on a
// text of megabytes.
bool has_phrase(std::string_view lowered, std::string_view phrase)
{
  return util::contains_any_ascii_caseless(lowered, {phrase});
}

// A phrase in its exact case: the fast search without case first, the exact
// one only on a text that passes it.
bool has_exact(std::string_view text, std::string_view phrase)
{
  return has_phrase(text, util::to_lower_ascii(phrase)) && contains(text, phrase);
}

constexpr std::array kAuthenticationCodes = {
  std::string_view("AuthFailure"), std::string_view("ExpiredToken"), std::string_view("RequestExpired"),
  std::string_view("NoCredentialsError"), std::string_view("NoCredentialsFound"),
  std::string_view("InvalidClientTokenId"), std::string_view("ExpiredTokenException"),
  std::string_view("SignatureDoesNotMatch"), std::string_view("InvalidSignatureException"),
  std::string_view("UnrecognizedClientException"), std::string_view("InvalidAccessKeyId"),
  std::string_view("InvalidToken"), std::string_view("TokenRefreshRequired"),
  // The SDKs' names for credentials they could not find (JavaScript v3, Go v1).
  std::string_view("CredentialsProviderError"), std::string_view("NoCredentialProviders"),
  // The request's time is too far from AWS's clock.
  std::string_view("RequestTimeTooSkewed"),
  // IAM Identity Center refused the cached SSO token.
  std::string_view("InvalidGrantException"), std::string_view("UnauthorizedException"),
};
// S3 answers a denied HEAD request without a body; the AWS CLI then prints
// the bare status code "403" as the error code.
constexpr std::array kAuthorizationCodes = {
  std::string_view("AccessDenied"), std::string_view("AccessDeniedException"),
  std::string_view("UnauthorizedOperation"), std::string_view("AuthorizationError"),
  std::string_view("NotAuthorized"), std::string_view("NotAuthorizedException"), std::string_view("403"),
  // The SDKs' name for a bodiless 403 (Go, the JavaScript SDKs, Ruby).
  std::string_view("Forbidden"),
};
constexpr std::array kConfigurationCodes = {
  std::string_view("NoRegion"), std::string_view("ProfileNotFound"), std::string_view("InvalidConfigError"),
  std::string_view("ParamValidation"), std::string_view("ParameterValidationError"),
  // Go SDK v1 without a region.
  std::string_view("MissingRegion"),
};
constexpr std::array kNetworkCodes = {
  std::string_view("ReadTimeoutError"), std::string_view("ConnectTimeoutError"),
  std::string_view("EndpointConnectionError"), std::string_view("ConnectionClosedError"),
  std::string_view("SSLValidationError"),
  // JavaScript SDK v2 for a host it cannot reach; Node.js for a failed lookup,
  // a refused connection and a timeout.
  std::string_view("UnknownEndpoint"), std::string_view("ENOTFOUND"), std::string_view("ECONNREFUSED"),
  std::string_view("ETIMEDOUT"),
};
// What the SDKs retry as throttling; LimitExceededException is left out, as
// many services use it for a quota, not for a rate.
constexpr std::array kThrottlingCodes = {
  std::string_view("Throttling"), std::string_view("ThrottlingException"), std::string_view("ThrottledException"),
  std::string_view("RequestLimitExceeded"), std::string_view("TooManyRequestsException"),
  std::string_view("SlowDown"), std::string_view("ProvisionedThroughputExceededException"),
  std::string_view("RequestThrottled"), std::string_view("RequestThrottledException"),
  std::string_view("EC2ThrottledException"), std::string_view("BandwidthLimitExceeded"),
  std::string_view("PriorRequestNotComplete"),
};
constexpr std::array kNotFoundCodes = {
  std::string_view("NoSuchBucket"), std::string_view("NoSuchKey"), std::string_view("NoSuchEntity"),
  std::string_view("ResourceNotFoundException"), std::string_view("NotFoundException"), std::string_view("404"),
  // The SDKs' name for a bodiless 404.
  std::string_view("NotFound"),
};

template<std::size_t N> bool is_one_of(std::string_view code, const std::array<std::string_view, N>& codes)
{
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// What the AWS CLI prints on its own, without an AWS error code, for a
// broken local configuration (exact case).
bool names_configuration_problem(std::string_view message)
{
  if (has_exact(message, "You must specify a region")) {
    return true;
  }
  const std::size_t profile = message.find("The config profile (");
  if (profile != std::string_view::npos && message.find(") could not be found", profile) != std::string_view::npos) {
    return true;
  }
  return has_exact(message, "Parameter validation failed:") ||
         has_exact(message, "aws: error: the following arguments are required:") ||
         has_exact(message, "aws: error: argument ") || has_exact(message, "Unknown options: ");
}

bool names_network_problem(std::string_view message, std::string_view lowered)
{
  return has_phrase(lowered, "could not connect to the endpoint") ||
         has_exact(message, "Connect timeout on endpoint URL: ") || has_exact(message, "Read timeout on endpoint URL: ");
}

// The texts below come from programs other than the AWS CLI (the SDKs, their
// credential and region providers, resolvers and sockets) and from the AWS
// CLI's own credential providers. Each is looked at only after every error
// code, so a denial that happens to quote such words keeps its code's kind.

// Lower case; the error names (JavaScript SDK v3, Go SDK v1 and v2, Node.js)
// are read in lower case too.
constexpr std::array kAuthenticationPhrases = {
  std::string_view("credentialsprovidererror"),
  std::string_view("nocredentialproviders"),
  std::string_view("token has expired and refresh failed"),
  std::string_view("the sso session associated with this profile has expired"),
  std::string_view("error loading sso token"),
  std::string_view("partial credentials found"),
  std::string_view("unable to load aws credentials"),
  std::string_view("unable to load credentials from any of the providers"),
  std::string_view("could not load credentials from any providers"),
  std::string_view("failed to retrieve credentials"),
  std::string_view("missing credentials in config"),
};
constexpr std::array kConfigurationPhrases = {
  std::string_view("missingregion"),
  std::string_view("missing region in config"),
  std::string_view("unable to load region"),
};
constexpr std::array kNetworkPhrases = {
  std::string_view("unknownendpoint"),
  std::string_view("enotfound"),
  std::string_view("econnrefused"),
  std::string_view("etimedout"),
  std::string_view("no such host"),
  std::string_view("connection refused"),
  std::string_view("i/o timeout"),
  std::string_view("unable to execute http request"),
};
// ---- AWS's standard messages, classified without their code ----
// What an SDK prints for `err.message` / `e.message`: the service's own
// message alone, and the wordings of non-denials that SDKs and tools print.
// Lower case. All are looked for in one pass over the message.
enum StandardKind : unsigned {
  standard_authentication = 1,
  standard_throttling = 2,
  standard_not_found = 4,
  standard_configuration = 8,
  standard_network = 16,
};

struct StandardMessage
{
  std::string_view phrase;
  StandardKind kind;
};

constexpr std::array kStandardMessages = {
  StandardMessage{"the security token included in the request is expired", standard_authentication},
  StandardMessage{"the security token included in the request is invalid", standard_authentication},
  StandardMessage{"the request signature we calculated does not match", standard_authentication},
  StandardMessage{"the aws access key id you provided does not exist in our records", standard_authentication},
  StandardMessage{"the provided token has expired", standard_authentication},
  StandardMessage{"request has expired", standard_authentication},
  StandardMessage{"signature expired:", standard_authentication},
  StandardMessage{"signature not yet current", standard_authentication},
  StandardMessage{"is still later than", standard_authentication},
  StandardMessage{"the difference between the request time and the", standard_authentication},
  StandardMessage{"invalidgrantexception", standard_authentication},
  StandardMessage{"aws was not able to validate the provided access credentials", standard_authentication},
  StandardMessage{"rate exceeded", standard_throttling},
  StandardMessage{"please reduce your request rate", standard_throttling},
  StandardMessage{"too many requests", standard_throttling},
  StandardMessage{"the specified bucket does not exist", standard_not_found},
  StandardMessage{"the specified key does not exist", standard_not_found},
  StandardMessage{"nosuchbucket", standard_not_found},
  StandardMessage{"nosuchkey", standard_not_found},
  // The profile named by --profile or AWS_PROFILE (SDKs and tools).
  StandardMessage{"profile not found", standard_configuration},
  StandardMessage{"could not be found in the shared config", standard_configuration},
  StandardMessage{"failed to get shared config profile", standard_configuration},
  StandardMessage{"sharedconfigprofilenotexisterror", standard_configuration},
  StandardMessage{"profilenotfound", standard_configuration},
  // The SDK could not build the endpoint's address.
  StandardMessage{"could not resolve endpoint", standard_configuration},
  StandardMessage{"failed to resolve service endpoint", standard_configuration},
  StandardMessage{"endpoint resolution failed", standard_configuration},
  StandardMessage{"inaccessible host", standard_network},
  StandardMessage{"could not connect to the endpoint url", standard_network},
  // TLS: a certificate the client does not trust.
  StandardMessage{"x509: certificate", standard_network},
  StandardMessage{"certificate verify failed", standard_network},
  StandardMessage{"ssl validation failed", standard_network},
  StandardMessage{"unable to get local issuer certificate", standard_network},
  StandardMessage{"self signed certificate", standard_network},
  StandardMessage{"self-signed certificate", standard_network},
  StandardMessage{"tls handshake", standard_network},
  StandardMessage{"sslerror", standard_network},
};

// The kinds whose standard messages the lower-cased message holds: one pass,
// each phrase compared only where its first two bytes stand.
unsigned standard_message_kinds(std::string_view lowered)
{
  struct Index
  {
    // For each pair of bytes, 1 + its bucket of phrases that start with it; 0 for none.
    std::array<std::uint8_t, 1u << 16> bucket_of{};
    std::vector<std::vector<std::uint8_t>> buckets;
  };
  static const Index index = [] {
    Index built;
    for (std::size_t i = 0; i < kStandardMessages.size(); ++i) {
      const std::string_view phrase = kStandardMessages[i].phrase;
      const unsigned key = static_cast<unsigned char>(phrase[0]) << 8 | static_cast<unsigned char>(phrase[1]);
      if (built.bucket_of[key] == 0) {
        built.buckets.emplace_back();
        built.bucket_of[key] = static_cast<std::uint8_t>(built.buckets.size());
      }
      built.buckets[built.bucket_of[key] - 1].push_back(static_cast<std::uint8_t>(i));
    }
    return built;
  }();
  unsigned found = 0;
  const char* data = lowered.data();
  const std::size_t size = lowered.size();
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const unsigned key = static_cast<unsigned char>(data[i]) << 8 | static_cast<unsigned char>(data[i + 1]);
    const std::uint8_t bucket = index.bucket_of[key];
    if (bucket == 0) {
      continue;
    }
    for (std::uint8_t k : index.buckets[bucket - 1]) {
      const StandardMessage& m = kStandardMessages[k];
      if ((found & m.kind) == 0 && size - i >= m.phrase.size() && data[i + 2] == m.phrase[2] &&
          std::memcmp(data + i, m.phrase.data(), m.phrase.size()) == 0) {
        found |= m.kind;
      }
    }
  }
  return found;
}
// ---- end of the standard messages ----

// A denial stated in words, without a code (what an SDK or a log printed).
constexpr std::array kDenialPhrases = {
  std::string_view("not authorized to perform"),
  std::string_view("access denied"),
  std::string_view("accessdenied"),
};

template<std::size_t N> bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases)
{
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) { return has_phrase(text, phrase); });
}

struct CausePhrase
{
  std::array<std::string_view, 2> all_of;
  DenialCause cause;
};

// The first row whose phrases all occur in the lower-cased message wins.
constexpr std::array kCausePhrases = {
  // "because public ACLs are prevented by the BlockPublicAcls setting in S3
  // Block Public Access", and the same for BlockPublicPolicy.
  CausePhrase{{"s3 block public access", ""}, DenialCause::s3_block_public_access},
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

// The action a denial message names, in lower case: after "not authorized
// to perform" or in "because no ... policy allows the ACTION action".
std::string_view denied_action(std::string_view lowered)
{
  std::size_t at = std::string_view::npos;
  for (std::string_view lead : {std::string_view("authorized to perform"), std::string_view("policy allows the ")}) {
    const std::size_t found = lowered.find(lead);
    if (found != std::string_view::npos) {
      at = found + lead.size();
      break;
    }
  }
  if (at == std::string_view::npos) {
    return {};
  }
  while (at < lowered.size() && (lowered[at] == ':' || lowered[at] == ' ')) {
    ++at;
  }
  std::size_t end = at;
  while (end < lowered.size() && (std::isalnum(static_cast<unsigned char>(lowered[end])) != 0 ||
                                  lowered[end] == ':' || lowered[end] == '-' || lowered[end] == '*')) {
    ++end;
  }
  return lowered.substr(at, end - at);
}

// Whose resource-based policy speaks: a KMS key's is its key policy, and a
// role's, for the actions that assume it or act on its session, is its trust
// policy.
DenialCause resource_policy_owner(std::string_view lowered)
{
  const std::string_view action = denied_action(lowered);
  if (util::starts_with(action, "kms:")) {
    return DenialCause::kms_key_policy;
  }
  if (util::starts_with(action, "sts:assumerole") || action == "sts:tagsession" || action == "sts:setsourceidentity") {
    return DenialCause::role_trust_policy;
  }
  return DenialCause::resource_policy;
}

// One IAM action, as a candidate policy may name it: a service prefix and an
// action name of letters, digits and "-". A wildcard ("iam:*", "s3:Get*")
// would grant every action it matches.
bool is_one_action(std::string_view action)
{
  const std::size_t colon = action.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  auto is_name = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
    });
  };
  return is_name(action.substr(0, colon)) && is_name(action.substr(colon + 1));
}

// The resource as a policy's Resource names exactly it: "*", "?" and "$" in
// it are the key's own characters (an S3 key may be named "*" or
// "${aws:username}"), not a wildcard or a policy variable, and are written
// with IAM's escapes. A resource of "*" alone is every resource and stays so.
std::string policy_resource(std::string_view resource)
{
  if (resource == "*") {
    return std::string(resource);
  }
  std::string out;
  out.reserve(resource.size());
  for (char c : resource) {
    if (c == '*' || c == '?' || c == '$') {
      out += "${";
      out.push_back(c);
      out += "}";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What masking puts in place of a control character or a byte that is not
// UTF-8: the resource it stands in is not the one AWS named.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
// IAM takes resource ARNs of at most this many characters (the policy
// simulator's limit); a longer text is no resource a policy can name.
constexpr std::size_t kLongestResource = 2048;
constexpr std::string_view kTooLong =
  " No candidate policy was generated: the reported resource is longer than any ARN that IAM accepts.";
constexpr std::string_view kNotOneAction =
  " No candidate policy was generated: the reported action is not one IAM action.";
constexpr std::string_view kHiddenCharacters =
  " No candidate policy was generated: the reported resource holds control, bidirectional or invisible "
  "characters, which can make a policy read differently from what it grants.";

std::string_view bare_code(std::string_view code)
{
  const std::size_t hash = code.rfind('#');
  return hash == std::string_view::npos ? code : code.substr(hash + 1);
}

} // namespace

std::string lowered_for_phrases(std::string_view message)
{
  std::string lowered = util::lower_for_phrase_search(message);
  // A message wrapped over lines reads as one: "not authorized\nto perform".
  const auto holds = [&](char c) { return std::memchr(lowered.data(), c, lowered.size()) != nullptr; };
  if (!holds('\n') && !holds('\r') && !holds('\t')) {
    return lowered;
  }
  std::size_t out = 0;
  bool blank = false;
  for (char c : lowered) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space && blank) {
      continue;
    }
    blank = space;
    lowered[out++] = space ? ' ' : c;
  }
  lowered.resize(out);
  return lowered;
}

FailureKind classify_failure(std::string_view code, std::string_view message)
{
  return classify_failure(code, message, lowered_for_phrases(message));
}

FailureKind classify_failure(std::string_view code_text, std::string_view message, std::string_view lowered)
{
  const std::string_view code = bare_code(code_text);
  if (is_one_of(code, kAuthenticationCodes) || has_phrase(lowered, "unable to locate credentials")) {
    return FailureKind::authentication;
  }
  if (is_one_of(code, kAuthorizationCodes)) {
    return FailureKind::authorization;
  }
  if (is_one_of(code, kThrottlingCodes)) {
    return FailureKind::throttling;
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
  // Texts without a telling code.
  if (contains_any(lowered, kDenialPhrases)) {
    return FailureKind::authorization;
  }
  // An SDK's message is short; in a long text, its head holds it.
  const unsigned standard = standard_message_kinds(lowered.substr(0, 1u << 20));
  if (contains_any(lowered, kAuthenticationPhrases) || (standard & standard_authentication) != 0) {
    return FailureKind::authentication;
  }
  if ((standard & standard_throttling) != 0) {
    return FailureKind::throttling;
  }
  if ((standard & standard_not_found) != 0) {
    return FailureKind::resource_not_found;
  }
  if (contains_any(lowered, kConfigurationPhrases) || (standard & standard_configuration) != 0) {
    return FailureKind::configuration;
  }
  if (contains_any(lowered, kNetworkPhrases) || (standard & standard_network) != 0) {
    return FailureKind::network;
  }
  return FailureKind::other;
}

bool is_clock_skew(std::string_view code, std::string_view message)
{
  if (bare_code(code) == "RequestTimeTooSkewed") {
    return true;
  }
  const std::string lowered = lowered_for_phrases(message);
  const std::size_t expired = lowered.find("signature expired:");
  // Go's "Signature not  yet current: ... is still later than ..." has two spaces.
  return (expired != std::string::npos && lowered.find("is now earlier than", expired) != std::string::npos) ||
         has_phrase(lowered, "signature not yet current") || has_phrase(lowered, "is still later than") ||
         has_phrase(lowered, "the difference between the request time and the");
}

std::optional<DenialCause> reported_cause(std::string_view message)
{
  return reported_cause_in_lowered(lowered_for_phrases(message));
}

std::optional<DenialCause> reported_cause_in_lowered(std::string_view lowered)
{
  for (const CausePhrase& row : kCausePhrases) {
    const bool all = std::all_of(row.all_of.begin(), row.all_of.end(),
                                 [&](std::string_view phrase) { return phrase.empty() || has_phrase(lowered, phrase); });
    if (all) {
      return row.cause == DenialCause::resource_policy ? resource_policy_owner(lowered) : row.cause;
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
  case DenialCause::s3_block_public_access:
    return "An identity-policy Allow will not override this. Keep the ACL or bucket policy private, or ask the bucket or account owner to review the S3 Block Public Access settings.";
  case DenialCause::unknown:
    return "";
  }
  return "";
}

namespace {

// "Statement DenyAll of P", "Statements A and B of P", "Policy P".
std::string denying_statements(const AuthorizationFinding& finding)
{
  const std::vector<std::string>& sids = finding.statement_ids;
  std::string text;
  if (sids.empty()) {
    text = "Policy ";
  } else {
    text = sids.size() == 1 ? "Statement " : "Statements ";
    for (std::size_t i = 0; i < sids.size(); ++i) {
      text += i == 0 ? "" : i + 1 == sids.size() ? " and " : ", ";
      text += sids[i];
    }
    text += " of ";
  }
  text += finding.grant_id ? "KMS grant " + *finding.grant_id : *finding.policy;
  return text;
}

std::string_view organizations_policy_word(DenialCause cause)
{
  return cause == DenialCause::service_control_policy ? "SCP" : "RCP";
}

bool is_organizations_policy(DenialCause cause)
{
  return cause == DenialCause::service_control_policy || cause == DenialCause::resource_control_policy;
}

// The advice when AWS's evaluation names the layer exactly; empty when it
// adds nothing to the advice of the cause alone.
std::string layer_guidance(const AuthorizationFinding& finding, DenialCause cause)
{
  if (finding.evidence_source != EvidenceSource::request_authorization_details) {
    return {};
  }
  const std::string base(guidance_for(cause));
  const std::string action = finding.action.value_or("the action");
  if (finding.decision == Decision::explicit_deny && (finding.policy || finding.grant_id)) {
    std::string text = denying_statements(finding);
    if (finding.attached_to && is_organizations_policy(cause)) {
      text += " (an " + std::string(organizations_policy_word(cause)) + " attached to " +
              std::string(organizations_target_id(*finding.attached_to)) + ")";
    }
    return text + (finding.statement_ids.size() > 1 ? " deny" : " denies") + " this explicitly. " + base;
  }
  if (finding.decision != Decision::implicit_deny) {
    return {};
  }
  if (is_organizations_policy(cause) && finding.attached_to) {
    const std::string type = cause == DenialCause::service_control_policy ? "service control policy"
                                                                          : "resource control policy";
    return "No " + type + " attached to " + std::string(organizations_target_id(*finding.attached_to)) + " (" +
           *finding.attached_to + ") allows " + action +
           ". An identity-policy Allow will not override this: ask the AWS Organizations administrator to allow it "
           "there.";
  }
  if (cause == DenialCause::permissions_boundary && finding.policy) {
    return "The permissions boundary " + *finding.policy + " does not allow " + action +
           ". Ask its owner to add the candidate Allow to the boundary; the identity policy must allow it too.";
  }
  return {};
}

} // namespace

std::optional<Remediation> remediation_for(const AuthorizationFinding& finding)
{
  if (!finding.cause || *finding.cause == DenialCause::unknown) {
    return std::nullopt;
  }
  Remediation remediation;
  remediation.action = finding.action;
  remediation.resource = finding.resource;
  remediation.guidance = layer_guidance(finding, *finding.cause);
  if (remediation.guidance.empty()) {
    remediation.guidance = std::string(guidance_for(*finding.cause));
  }
  // The same Allow is a candidate for a permissions boundary that AWS names
  // as the layer without it.
  const bool boundary_candidate = *finding.cause == DenialCause::permissions_boundary &&
                                  finding.decision == Decision::implicit_deny && finding.policy &&
                                  finding.evidence_source == EvidenceSource::request_authorization_details;
  // A candidate names one action on one resource, or none is proposed; a
  // resource named without an ARN ("role NAME") cannot go into a policy.
  if ((*finding.cause == DenialCause::missing_identity_allow || boundary_candidate) && finding.action &&
      finding.resource && !finding.resource->empty() && is_arn_or_wildcard(*finding.resource)) {
    if (!is_one_action(*finding.action)) {
      remediation.guidance += kNotOneAction;
    } else if (finding.resource->size() > kLongestResource) {
      remediation.guidance += kTooLong;
    } else if (util::has_hidden_characters(*finding.resource) ||
               util::contains(*finding.resource, kReplacementCharacter)) {
      remediation.guidance += kHiddenCharacters;
    } else {
      CandidatePolicy policy;
      policy.Statement.push_back(PolicyStatement{"Allow", *finding.action, policy_resource(*finding.resource)});
      remediation.candidate_policy = std::move(policy);
      if (boundary_candidate) {
        remediation.candidate_for = finding.policy;
      }
    }
  }
  return remediation;
}

// What AWS's words in answers, codes and messages mean, beside the failure
// kinds above.

namespace {

// The codes a frame may name bare, with nothing else telling that the word
// is an error code.
constexpr std::array kKnownErrorCodes = {
  std::string_view("AccessDenied"), std::string_view("UnauthorizedOperation"), std::string_view("AuthFailure"),
  std::string_view("AuthorizationError"), std::string_view("NotAuthorized"), std::string_view("Forbidden"),
  std::string_view("ExpiredToken"), std::string_view("RequestExpired"), std::string_view("InvalidClientTokenId"),
  std::string_view("SignatureDoesNotMatch"), std::string_view("InvalidAccessKeyId"),
  std::string_view("InvalidToken"), std::string_view("TokenRefreshRequired"), std::string_view("Throttling"),
  std::string_view("RequestLimitExceeded"), std::string_view("SlowDown"), std::string_view("RequestThrottled"),
  std::string_view("NoSuchBucket"), std::string_view("NoSuchKey"), std::string_view("NoSuchEntity"),
  std::string_view("NoCredentialProviders"), std::string_view("MissingRegion"),
  std::string_view("UnknownEndpoint"), std::string_view("CredentialsProviderError"),
  std::string_view("NoCredentialsError"), std::string_view("ValidationError"), std::string_view("OptInRequired"),
  std::string_view("InvalidParameterValue"), std::string_view("AuthorizationHeaderMalformed"),
  // Bodiless 404s, a clock that is off, a refused SSO token.
  std::string_view("NotFound"), std::string_view("RequestTimeTooSkewed"), std::string_view("InvalidGrantException"),
};

// Simulation names the policy of a matched statement by where it is attached
// (user, group, role) or by who manages it; all of these are identity-based
// policies.
constexpr std::array kIdentityPolicyTypes = {
  std::string_view("user"), std::string_view("group"), std::string_view("role"), std::string_view("aws-managed"),
  std::string_view("user-managed"),
};

} // namespace

bool is_known_error_code(std::string_view word)
{
  return std::find(kKnownErrorCodes.begin(), kKnownErrorCodes.end(), word) != kKnownErrorCodes.end();
}

bool names_expired_session(std::string_view code, std::string_view message)
{
  // A clock that is off is not an expired session.
  if (is_clock_skew(code, message)) {
    return false;
  }
  return contains(code, "Expired") || contains(util::lower_for_phrase_search(message), "expired");
}

Decision decision_stated_in(std::string_view message)
{
  const std::string lowered = util::lower_for_phrase_search(message);
  if (contains(lowered, "explicit deny")) {
    return Decision::explicit_deny;
  }
  if (contains(lowered, "no ") && contains(lowered, "policy allows")) {
    return Decision::implicit_deny;
  }
  return Decision::unknown;
}

Decision decision_from_effect(std::string_view effect)
{
  std::string word = util::to_lower_ascii(effect);
  word.erase(std::remove(word.begin(), word.end(), '_'), word.end());
  if (word == "allow" || word == "allowed") {
    return Decision::allowed;
  }
  if (word == "explicitdeny") {
    return Decision::explicit_deny;
  }
  if (word == "implicitdeny") {
    return Decision::implicit_deny;
  }
  return Decision::unknown;
}

DenialCause cause_from_policy_type(std::string_view policy_type, Decision decision)
{
  // Authorization details write types as SERVICE_CONTROL_POLICY and the
  // like; read them as the words they stand for.
  std::string type = util::to_lower_ascii(policy_type);
  std::replace(type.begin(), type.end(), '_', ' ');
  std::replace(type.begin(), type.end(), '-', ' ');

  if (contains(type, "permissions boundary")) {
    return DenialCause::permissions_boundary;
  }
  if (contains(type, "service control") || type == "scp") {
    return DenialCause::service_control_policy;
  }
  // Before "resource": a resource control policy is owned by the
  // organization, not by the resource.
  if (contains(type, "resource control") || type == "rcp") {
    return DenialCause::resource_control_policy;
  }
  if (contains(type, "vpc endpoint")) {
    return DenialCause::vpc_endpoint_policy;
  }
  if (contains(type, "resource")) {
    return DenialCause::resource_policy;
  }
  if (contains(type, "session")) {
    return DenialCause::session_policy;
  }
  if (contains(type, "identity")) {
    return decision == Decision::explicit_deny ? DenialCause::identity_policy_explicit_deny
                                                       : DenialCause::missing_identity_allow;
  }
  return DenialCause::unknown;
}

DenialCause cause_from_simulated_policy_type(std::string_view source_policy_type, Decision decision)
{
  const std::string lowered = util::to_lower_ascii(source_policy_type);
  const bool identity = std::find(kIdentityPolicyTypes.begin(), kIdentityPolicyTypes.end(), lowered) !=
                        kIdentityPolicyTypes.end();
  return cause_from_policy_type(identity ? "identity" : source_policy_type, decision);
}

} // namespace model
