// CloudTrail events on any text read as JSON: the event reader takes only
// what a record holds, every action it names has a prefix, and the parser
// built on it yields a record with a code. Hangs are the fuzzer's -timeout.
#include "aws/cloudtrail.h"
#include "aws/error_parser.h"
#include "fuzz_support.h"
#include "util/json.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const nlohmann::json document = util::read_bounded_json(text);
  for (const aws::cloudtrail::Event& event : aws::cloudtrail::events_in(document)) {
    fuzz::check(event.event_name.has_value(), "an event without its name", text);
    if (const std::optional<std::string> action = aws::cloudtrail::action_of(event)) {
      fuzz::check(action->find(':') != std::string::npos, "an action without a service prefix", *action);
    }
  }

  if (const std::optional<model::ParsedError> parsed = aws::parse_error_text(std::string(text))) {
    fuzz::check(!parsed->code.empty(), "a parsed error without a code", text);
  }
  return 0;
}
