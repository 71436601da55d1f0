// The Service Authorization Reference readers, and the candidate-policy check
// on what they read: only JSON is accepted, a resource built from an action's
// own ARN format passes, and the verdicts carry no credential planted in the
// document's names and no control character. Resource types by ARN and the
// names suggested for a typo come from the document too.
#include "fuzz_support.h"
#include "permissions/action_check.h"
#include "permissions/arn_pattern.h"
#include "permissions/names.h"
#include "permissions/policy_check.h"
#include "permissions/resource_types.h"
#include "permissions/service_reference.h"

#include <algorithm>

namespace {

// An ARN of the format: each placeholder filled with "x".
std::string example_of(std::string_view format)
{
  std::string out;
  while (true) {
    const std::size_t open = format.find("${");
    if (open == std::string_view::npos) {
      return out + std::string(format);
    }
    const std::size_t close = format.find('}', open + 2);
    out += std::string(format.substr(0, open)) + "x";
    format.remove_prefix(close + 1);
  }
}

model::Remediation remediation_for(const std::string& action, const std::string& resource)
{
  model::Remediation entry;
  entry.action = action;
  entry.resource = resource;
  entry.candidate_policy = model::CandidatePolicy{};
  return entry;
}

void check_verdicts(const std::vector<model::Remediation>& checked, const fuzz::Secrets* secrets)
{
  for (const model::Remediation& entry : checked) {
    fuzz::check(entry.policy_validation.has_value(), "a candidate was left unchecked", entry.guidance);
    std::string all = entry.policy_validation->detail;
    for (const std::string& type : entry.policy_validation->resource_types) {
      all += "\n" + type;
    }
    fuzz::check_plain_text(all, "a verdict holds a control character or invalid UTF-8");
    if (secrets != nullptr) {
      fuzz::check_no_secret(all, *secrets, "a planted credential reached a verdict");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool is_json = nlohmann::json::accept(input);
  if (auto index = permissions::read_service_index(input)) {
    fuzz::check(is_json, "the service index reader accepted text that is not JSON", input);
  }
  std::optional<permissions::ServiceReference> reference = permissions::read_service_reference(input);
  if (!reference) {
    return 0;
  }
  fuzz::check(is_json, "the service reader accepted text that is not JSON", input);
  if (!fuzz::is_valid_utf8(input)) {
    return 0;
  }

  // Each action (a few) against "*" and against an example of each of its formats.
  std::vector<model::Remediation> entries;
  std::vector<bool> must_pass;
  for (std::size_t a = 0; a < reference->Actions.size() && a < 8; ++a) {
    const permissions::ServiceAction& action = reference->Actions[a];
    // An action listed twice is looked up by its first entry only.
    if (std::any_of(reference->Actions.begin(), reference->Actions.begin() + static_cast<std::ptrdiff_t>(a),
                    [&](const permissions::ServiceAction& earlier) { return earlier.Name == action.Name; })) {
      continue;
    }
    const std::string name = "svc:" + action.Name;
    entries.push_back(remediation_for(name, "*"));
    must_pass.push_back(false);
    for (const permissions::ActionResource& type : action.Resources) {
      for (const permissions::ServiceResource& described : reference->Resources) {
        if (described.Name != type.Name) {
          continue;
        }
        for (const std::string& format : described.ARNFormats) {
          if (permissions::arn_format_pattern(format) && entries.size() < 64) {
            entries.push_back(remediation_for(name, example_of(format)));
            must_pass.push_back(true);
          }
        }
      }
    }
  }
  permissions::ReferenceCache cache([&](const std::string&) -> util::Result<permissions::ServiceReference> {
    return *reference;
  });
  permissions::check_candidate_policies(entries, cache);
  check_verdicts(entries, nullptr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An action whose name IAM would not accept is withdrawn, whatever its
    // resource; the others pass on an ARN of their own format.
    if (must_pass[i] && permissions::normalize_action(*entries[i].action, std::nullopt)) {
      fuzz::check(entries[i].policy_validation->status != model::PolicyCheckStatus::invalid,
                  "an ARN of the action's own format was judged invalid", *entries[i].resource);
    }
  }

  // Resource types by ARN: an example of each format is of some type, and a
  // type that the matcher gives exists. Near names are actions of the service.
  const permissions::ResourceTypeMatcher matcher(*reference);
  for (std::size_t r = 0; r < reference->Resources.size() && r < 16; ++r) {
    for (const std::string& format : reference->Resources[r].ARNFormats) {
      if (!permissions::arn_format_pattern(format) || !permissions::arn_format_matches(format, example_of(format))) {
        continue;
      }
      const std::vector<std::string> types = matcher.types_of(example_of(format));
      fuzz::check(!types.empty(), "an ARN of a format is of no resource type", format);
      for (const std::string& found : types) {
        fuzz::check(std::any_of(reference->Resources.begin(), reference->Resources.end(),
                                [&](const permissions::ServiceResource& t) { return t.Name == found; }),
                    "a resource type that the reference does not define", found);
      }
    }
  }
  for (std::size_t a = 0; a < reference->Actions.size() && a < 8; ++a) {
    const std::vector<std::string> near =
        permissions::closest_action_names(reference->Actions[a].Name + "x", *reference);
    fuzz::check(near.size() <= 3, "more than three suggestions", reference->Actions[a].Name);
    for (const std::string& name : near) {
      fuzz::check(std::any_of(reference->Actions.begin(), reference->Actions.end(),
                              [&](const permissions::ServiceAction& action) { return action.Name == name; }),
                  "a suggestion that is not an action", name);
    }
  }

  // The same with credentials in every resource type name.
  const fuzz::Secrets secrets = fuzz::make_secrets(input);
  if (fuzz::holds_any(input, secrets)) {
    return 0;
  }
  const std::string suffix =
    " " + secrets.access_key + " Bearer " + secrets.bearer_token + " aws_secret_access_key=" + secrets.secret_value;
  permissions::ServiceReference planted = *reference;
  for (permissions::ServiceAction& action : planted.Actions) {
    for (permissions::ActionResource& type : action.Resources) {
      type.Name += suffix;
    }
  }
  for (permissions::ServiceResource& described : planted.Resources) {
    described.Name += suffix;
  }
  permissions::ReferenceCache planted_cache([&](const std::string&) -> util::Result<permissions::ServiceReference> {
    return planted;
  });
  for (model::Remediation& entry : entries) {
    entry.policy_validation.reset();
    entry.candidate_policy = model::CandidatePolicy{};
  }
  permissions::check_candidate_policies(entries, planted_cache);
  check_verdicts(entries, &secrets);
  return 0;
}
