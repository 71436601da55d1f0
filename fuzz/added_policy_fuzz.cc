// The policy of `can --with-policy`: what is accepted is one JSON object
// written as one word of printable ASCII that starts with "{" (never read by
// the AWS CLI as an option or a file:// parameter), and reads back as the
// same document.
#include "aws/simulation.h"
#include "fuzz_support.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const util::Result<std::string> policy = aws::added_policy_of(input);
  if (!policy) {
    return 0;
  }
  fuzz::check(!policy->empty() && policy->front() == '{', "the policy word does not start with {", *policy);
  for (const char c : *policy) {
    fuzz::check(c >= 0x20 && c < 0x7f, "the policy word holds a byte that is not printable ASCII", *policy);
  }
  const nlohmann::json again = util::read_bounded_json(*policy, util::JsonBudget{20'000, 64});
  fuzz::check(!again.is_discarded() && again.is_object(), "the policy word does not read back", *policy);
  fuzz::check(again.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) == *policy,
              "the policy word changes when read back", *policy);
  return 0;
}
