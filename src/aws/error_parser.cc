#include "aws/error_parser.h"

#include "model/classify.h"
#include "util/json.h"
#include "util/regex.h"
#include "util/text.h"

#include <array>
#include <vector>

namespace aws {

namespace {

const std::string kS(util::kSpace);
const std::string kNotSpace = "[^" DENISCOPE_SPACE_CHARS;

// Each pattern names the literal (or literals) every match of it contains:
// a text without one is not searched. Under (?i) the literals leave out "k"
// and "s", whose case folds reach beyond ASCII.
struct Patterns
{
  util::Regex code{"(?i)an error occurred \\(([^)]+)\\)", {"an error occurred ("}};
  // The message runs from after this clause and its colon to the end of the text.
  // After retries the AWS CLI puts "(reached max retries: N)" before the colon.
  util::Regex message_clause{
    "(?:when calling the [A-Za-z0-9]+ operation(?: \\(reached max retries: [0-9]+\\))?|an error occurred \\([^)]+\\)):",
    {"when calling the ", "an error occurred ("}};
  util::Regex operation{"(?i)when calling the ([A-Za-z0-9]+) operation", {"when calling the "}};
  util::Regex action{"(?i)(?:not authorized to perform|not authorized to perform:|perform action)" + kS +
                       "*:?[[:space:]]*([a-z0-9-]+:[A-Za-z0-9*-]+)",
                     {"perform"}};
  // S3 quotes the resource ARN; the closing quote goes with the trailing punctuation.
  util::Regex resource{"(?i)(?:on resource(?:s)?|resource)" + kS + "*:" + kS + "*\"?((?:arn:" + kNotSpace +
                         ",;]+)|\\*)",
                       {"ource"}};
  util::Regex principal{"(?i)(?:user|principal)" + kS + "*:" + kS +
                          "*(arn:aws(?:-[a-z]+)*:(?:iam|sts)::[0-9]{12}:" + kNotSpace + ",]+)",
                        {"arn:aw"}};
  util::Regex request_id{"(?i)request(?:" + kS + "+|_)?id" + kS + "*[:=]" + kS + "*([A-Za-z0-9-]+)", {"reque"}};
  util::Regex authorization_id{"(?i)authorization" + kS + "+id(?:entifier)?" + kS + "*:" + kS +
                                 "*([A-Za-z0-9_+=./:-]+)",
                               {"authorization"}};
  util::Regex encoded_message{"(?i)encoded authorization failure message" + kS + "*:" + kS +
                                "*([A-Za-z0-9_+=./-]+)",
                              {"encoded authorization failure me"}};
  util::Regex policy_arn{"arn:aws(?:-[a-z]+)*:(?:iam|organizations)::" + kNotSpace + ",;]+(?:policy|policy/)" +
                           kNotSpace + ",;.]+",
                         {"arn:aws"}};
};

const Patterns& patterns()
{
  static const Patterns compiled;
  return compiled;
}

std::optional<std::string> capture(std::string_view text, const util::Regex& regex)
{
  const std::optional<std::string_view> group = regex.capture(text);
  if (!group) {
    return std::nullopt;
  }
  return std::string(util::trim_unicode(*group));
}

std::string strip_trailing_punctuation(std::string text)
{
  while (!text.empty()) {
    const char last = text.back();
    if (last != '.' && last != ')' && last != ']' && last != '"' && last != '\'') {
      break;
    }
    text.pop_back();
  }
  return text;
}

std::optional<std::string> stripped(std::optional<std::string> text)
{
  if (text) {
    text = strip_trailing_punctuation(std::move(*text));
  }
  return text;
}

std::optional<std::string> capture_message(std::string_view text)
{
  std::size_t from = 0;
  while (auto clause = patterns().message_clause.find(text, from)) {
    // At least one character must follow the colon.
    if (clause->end < text.size()) {
      return std::string(util::trim_unicode(text.substr(clause->end)));
    }
    from = clause->begin + 1;
  }
  return std::nullopt;
}

std::optional<std::string> json_field(const nlohmann::json& document, std::initializer_list<std::string_view> names)
{
  if (document.is_discarded()) {
    return std::nullopt;
  }
  return find_string_field(document, names);
}

std::string after_last_hash(std::string code)
{
  const std::size_t hash = code.rfind('#');
  return hash == std::string::npos ? code : code.substr(hash + 1);
}

std::string find_code(std::string_view text, const nlohmann::json& document)
{
  if (auto code = json_field(document, {"Code", "code", "ErrorCode", "__type"})) {
    return after_last_hash(std::move(*code));
  }
  if (auto code = capture(text, patterns().code)) {
    return *code;
  }
  constexpr std::array kFallbackWords = {
    "NoCredentialsError", "NoRegion", "ProfileNotFound", "EndpointConnectionError",
    "ConnectTimeoutError", "ReadTimeoutError", "ParameterValidationError",
  };
  for (const char* word : kFallbackWords) {
    if (util::contains(text, word)) {
      return word;
    }
  }
  if (util::contains(text, "Unable to locate credentials")) {
    return "NoCredentialsError";
  }
  return "UnknownError";
}

} // namespace

nlohmann::json read_json_document(std::string_view text)
{
  // AWS answers and error documents nest a few levels and hold at most some
  // ten thousand values (a simulation of a few hundred results); a text
  // beyond the budget is not one of them, and building it would cost seconds
  // and hundreds of megabytes.
  return util::read_bounded_json(text);
}

std::optional<std::string> find_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> names)
{
  // Depth first without recursion: answers may nest arbitrarily deep.
  struct Frame
  {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
  };
  std::vector<Frame> stack;

  auto enter = [&](const nlohmann::json& node) -> std::optional<std::string> {
    if (node.is_object()) {
      for (std::string_view name : names) {
        const auto member = node.find(std::string(name));
        if (member != node.end() && member->is_string()) {
          return member->get<std::string>();
        }
      }
    }
    if (node.is_object() || node.is_array()) {
      stack.push_back(Frame{&node, node.cbegin()});
    }
    return std::nullopt;
  };

  if (auto found = enter(value)) {
    return found;
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->cend()) {
      stack.pop_back();
      continue;
    }
    const nlohmann::json& child = *top.next;
    ++top.next;
    if (auto found = enter(child)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<ParsedError> parse_error_text(std::string bytes)
{
  std::string decoded = util::decode_utf8_lossy(std::move(bytes));
  const std::string_view text = util::trim_unicode(decoded);
  if (text.empty()) {
    return std::nullopt;
  }
  // Only an object or an array can hold the fields looked for below.
  const nlohmann::json document = text.front() == '{' || text.front() == '['
                                    ? read_json_document(text)
                                    : nlohmann::json(nlohmann::json::value_t::discarded);
  const Patterns& p = patterns();

  ParsedError parsed;
  parsed.code = find_code(text, document);
  parsed.operation = capture(text, p.operation);
  if (!parsed.operation) {
    parsed.operation = json_field(document, {"Operation", "operation"});
  }
  parsed.request_id = json_field(document, {"RequestId", "requestId", "RequestID"});
  if (!parsed.request_id) {
    parsed.request_id = capture(text, p.request_id);
  }
  parsed.authorization_id = json_field(document, {"AuthorizationId", "authorizationId"});
  if (!parsed.authorization_id) {
    parsed.authorization_id = capture(text, p.authorization_id);
  }
  parsed.encoded_message = json_field(document, {"EncodedAuthorizationMessage", "encodedAuthorizationMessage"});
  if (!parsed.encoded_message) {
    parsed.encoded_message = capture(text, p.encoded_message);
  }

  if (auto message = json_field(document, {"Message", "message"})) {
    parsed.message = std::move(*message);
  } else if (auto captured = capture_message(text)) {
    parsed.message = std::move(*captured);
  } else {
    // The whole working text: trim the decoded text in place instead of copying it.
    const std::size_t begin = static_cast<std::size_t>(text.data() - decoded.data());
    const std::size_t length = text.size();
    decoded.erase(begin + length);
    decoded.erase(0, begin);
    parsed.message = std::move(decoded);
  }

  const std::string_view message = parsed.message;
  parsed.action = capture(message, p.action);
  if (parsed.action) {
    parsed.service = parsed.action->substr(0, parsed.action->find(':'));
  }
  parsed.resource = stripped(capture(message, p.resource));
  parsed.principal_arn = stripped(capture(message, p.principal));
  if (auto match = p.policy_arn.find(message)) {
    parsed.policy_arn = strip_trailing_punctuation(std::string(message.substr(match->begin, match->end - match->begin)));
  }

  const std::string lowered = util::lower_for_phrase_search(parsed.message);
  parsed.failure_kind = model::classify_failure(parsed.code, parsed.message, lowered);
  parsed.reported_cause = model::reported_cause_in_lowered(lowered);
  return parsed;
}

} // namespace aws
