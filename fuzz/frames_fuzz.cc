// The frame readers on any text: every frame lies inside the text and in text
// order, a long message's span too, the gutter removal never grows the text,
// and the parser built on them yields a record (a note when it found several
// denials). Hangs are the fuzzer's -timeout.
#include "aws/error_parser.h"
#include "aws/frames.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::vector<aws::Frame> frames = aws::find_frames(text);
  std::size_t previous = 0;
  for (const aws::Frame& frame : frames) {
    fuzz::check(frame.begin >= previous && frame.begin < frame.end && frame.end <= text.size() + 1,
                "a frame lies outside the text or out of order", text);
    previous = frame.begin;
    if (frame.verbatim) {
      fuzz::check(frame.message.empty() && frame.verbatim->first <= frame.verbatim->second &&
                    frame.verbatim->second <= text.size(),
                  "a long message's span lies outside the text", text);
    }
    fuzz::check(aws::message_of(frame, text).size() <= text.size() + 1, "a message longer than its text", text);
  }

  if (const std::optional<std::string> plain = aws::without_terraform_gutter(text)) {
    fuzz::check(plain->size() <= text.size(), "removing the gutter made the text longer", *plain);
  }

  const std::optional<model::ParsedError> parsed = aws::parse_error_text(std::string(text));
  if (parsed) {
    fuzz::check(!parsed->code.empty(), "a parsed error without a code", text);
    fuzz::check(parsed->other_denials.empty() || model::other_denials_note(*parsed).has_value(),
                "other denials without a note", text);
    fuzz::check(parsed->other_denials.empty() || parsed->failure_kind == model::FailureKind::authorization,
                "other denials noted for a failure that is not a denial", text);
  }
  return 0;
}
