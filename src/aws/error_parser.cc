#include "aws/error_parser.h"

#include "aws/cloudtrail.h"
#include "aws/frames.h"
#include "model/classify.h"
#include "util/json.h"
#include "util/regex.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <cassert>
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
  // botocore's own exceptions, in a traceback's last line: "botocore.exceptions.SSLError: ...".
  util::Regex botocore_exception{"botocore\\.exceptions\\.([A-Z][A-Za-z]{2,63}):", {"botocore.exceptions."}};
  util::Regex operation{"(?i)when calling the ([A-Za-z0-9]+) operation", {"when calling the "}};
  // SES quotes the action, the resource and the user between ` and ':
  // "User `arn:...' is not authorized to perform `ses:SendRawEmail' on
  // resource `arn:...'".
  util::Regex action{"(?i)(?:not" + kS + "+authorized" + kS + "+to" + kS + "+perform|perform" + kS + "+action)" + kS +
                       "*:?[[:space:]]*[`']?([a-z0-9-]+:[A-Za-z0-9*-]+)",
                     {"perform"}};
  // S3 quotes the resource ARN; the closing quote goes with the trailing punctuation.
  util::Regex resource{"(?i)(?:(?:on resource(?:s)?|resource)" + kS + "*:" + kS + "*\"?|on resource" + kS +
                         "+[`'])((?:arn:" + kNotSpace + ",;]+)|\\*+)",
                       {"ource"}};
  // The account as AWS prints it, or as the person pasting it redacted it
  // ("xxxx", "<account-id>", "***", "{redacted}", "[ID]") or typed it short.
  util::Regex principal{"(?i)(?:(?:user|principal)" + kS + "*:" + kS + "*|user" + kS +
                          "+[`'])(arn:aws(?:-[a-z]+)*:(?:iam|sts)::(?:[0-9]{12}|[A-Za-z0-9*<>{}\\[\\]_#.-]{1,40}):" +
                          kNotSpace + ",]+)",
                        {"arn:aw"}};
  // SDK object dumps quote the name or the value: requestId: '...', "requestId": "...".
  util::Regex request_id{"(?i)request(?:" + kS + "+|_)?id['\"]?" + kS + "*[:=]" + kS + "*['\"]?([A-Za-z0-9-]+)",
                         {"reque"}};
  // A resource AWS names without an ARN: "on resource: user alice because
  // ...", "on resource: policy path /", "on resource: role cdk-...".
  util::Regex named_resource{"on" + kS + "+resource:" + kS + "+([^\\s\"`'][^\\n\"`']{0,255}?)(?:" + kS +
                               "+(?:because|with an explicit|with an implicit)\\b|" + kS + "*\\(|[.;,]?" + kS + "*$)",
                             {"resource:"}};
  // The HTTP status an SDK shows beside an error that has no code of its own
  // (S3's bodiless HEAD answers): "httpStatusCode: 403" (JavaScript v3),
  // "statusCode: 403" (v2), "StatusCode: 403" (Go v2); not the "Status Code:" of a
  // Java tail, which stands beside a message from the body.
  // The Kotlin SDK names the code, or the status of a bodiless answer, after
  // its exception class: "S3Exception: Service returned error code 403:
  // Forbidden, Error type: Unknown".
  util::Regex returned_code{"Service returned error code ([A-Za-z0-9.]{3,128}):", {"Service returned error code "}};
  util::Regex bodiless_status{"(?i)status_?code['\"]?" + kS + "*[:=]" + kS + "*(40[34])\\b", {"code"}};
  // A code in the shapes programs other than the SDKs print it: "Error Code
  // Forbidden" (.NET), "Error Code: AccessDenied", "Code: Throttling,",
  // "Code=AccessDenied" (key=value logs).
  // "Code=AccessDenied" (key=value logs). Never a "Status Code:".
  util::Regex error_code_label{"Error Code:?" + kS + "*\"?([A-Z][A-Za-z0-9.]{2,127}|[0-9]{3})\\b", {"Error Code"}};
  util::Regex code_label{"(?m)(?:^|[,;({\\[]" + kS + "*|\\. )Code:" + kS + "*\"?([A-Z][A-Za-z0-9.]{2,127})\\b", {"Code:"}};
  util::Regex code_pair{"\\bCode=\"?([A-Z][A-Za-z0-9.]{2,127})\\b", {"Code="}};
  util::Regex authorization_id{"(?i)authorization" + kS + "+id(?:entifier)?" + kS + "*:" + kS +
                                 "*([A-Za-z0-9_+=./:-]+)",
                               {"authorization"}};
  util::Regex encoded_message{"(?i)encoded authorization failure message" + kS + "*:" + kS +
                                "*([A-Za-z0-9_+=./-]+)",
                              {"encoded authorization failure me"}};
  util::Regex policy_after_layer{"(?i)policy:" + kS + "*(arn:aws(?:-[a-z]+)*:(?:iam|organizations)::" + kNotSpace +
                                   ",;]+)",
                                 {"policy:"}};
  // The console link of a denial ends with its authorization ID.
  util::Regex authorization_details_url{"#/authorization-details/([A-Za-z0-9_+=.-]+)", {"#/authorization-details/"}};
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

// A resource the person pasting masked with asterisks ("on resource: ***")
// names none; a lone "*" is AWS's own.
bool masked_resource(const std::optional<std::string>& resource)
{
  return resource && resource->size() > 1 && resource->find_first_not_of('*') == std::string::npos;
}

std::optional<std::string> stripped(std::optional<std::string> text)
{
  if (text) {
    // A line break that a Python bytes or string repr printed as "\n" ends
    // the name: b'...role/X\nUnable to ...'.
    for (std::string_view escaped : {"\\n", "\\r"}) {
      if (const std::size_t at = text->find(escaped); at != std::string::npos) {
        text->resize(at);
      }
    }
    text = strip_trailing_punctuation(std::move(*text));
  }
  return text;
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

// The code the text names outside any document or frame.
std::string find_code(std::string_view text)
{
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
  // ClientError wraps a code the service named; without it, no code is known.
  if (auto name = capture(text.substr(0, 64u << 10), patterns().botocore_exception); name && *name != "ClientError") {
    return *name;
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
  struct Level
  {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
  };
  std::vector<Level> stack;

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
      stack.push_back(Level{&node, node.cbegin()});
    }
    return std::nullopt;
  };

  if (auto found = enter(value)) {
    return found;
  }
  while (!stack.empty()) {
    Level& top = stack.back();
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

namespace {

struct Reading
{
  std::vector<Frame> frames;
  std::vector<model::FailureKind> kinds;
  // The frame diagnosed: the first denial, else the first frame.
  std::size_t primary = 0;
};

Reading read_frames(std::string_view text)
{
  Reading reading;
  reading.frames = find_frames(text);
  if (reading.frames.size() < 2) {
    return reading;
  }
  bool denial_seen = false;
  for (std::size_t i = 0; i < reading.frames.size(); ++i) {
    const Frame& frame = reading.frames[i];
    reading.kinds.push_back(
      model::classify_failure(frame.code.empty() ? "UnknownError" : frame.code, message_of(frame, text)));
    if (!denial_seen && reading.kinds.back() == model::FailureKind::authorization) {
      denial_seen = true;
      reading.primary = i;
    }
  }
  return reading;
}

// A JSON document that nests the error in another message: a Lambda or Step
// Functions error ({"errorMessage": ...}, {"error": ..., "cause": ...}), whose
// cause may itself be a JSON document held in a string.
std::optional<std::string> nested_message(const nlohmann::json& document)
{
  std::optional<std::string> inner = json_field(document, {"errorMessage", "ErrorMessage", "cause", "Cause"});
  if (inner && !inner->empty() && inner->front() == '{') {
    const nlohmann::json nested = read_json_document(*inner);
    if (auto deeper = json_field(nested, {"errorMessage", "ErrorMessage", "Message", "message"})) {
      return deeper;
    }
  }
  return inner;
}

// The action and resource of each denial after the one diagnosed.
std::vector<model::DenialMention> other_denials_in(const Reading& reading, std::string_view text)
{
  const Patterns& p = patterns();
  std::vector<model::DenialMention> mentions;
  for (std::size_t i = 0; i < reading.kinds.size(); ++i) {
    if (i == reading.primary || reading.kinds[i] != model::FailureKind::authorization) {
      continue;
    }
    const std::string_view message = message_of(reading.frames[i], text);
    model::DenialMention mention{capture(message, p.action), stripped(capture(message, p.resource))};
    if (mention.action || mention.resource) {
      mentions.push_back(std::move(mention));
    }
  }
  return mentions;
}

// Those that differ from the diagnosed denial and from each other.
void note_other_denials(ParsedError& parsed, std::vector<model::DenialMention> mentions)
{
  if (parsed.failure_kind != model::FailureKind::authorization) {
    return;
  }
  auto same = [](const model::DenialMention& a, const model::DenialMention& b) {
    return a.action == b.action && a.resource == b.resource;
  };
  const model::DenialMention first{parsed.action, parsed.resource};
  for (model::DenialMention& mention : mentions) {
    const bool known = same(mention, first) || std::any_of(parsed.other_denials.begin(), parsed.other_denials.end(),
                                                           [&](const auto& other) { return same(mention, other); });
    if (!known) {
      parsed.other_denials.push_back(std::move(mention));
    }
  }
}

std::optional<std::string> find_policy_arn(std::string_view message, const std::optional<std::string>& resource)
{
  const Patterns& p = patterns();
  // Newer messages name the policy right after its layer: "... in a service
  // control policy: arn:aws:organizations::...".
  if (auto after_layer = stripped(capture(message, p.policy_after_layer))) {
    return after_layer;
  }
  std::size_t from = 0;
  while (auto match = p.policy_arn.find(message, from)) {
    std::string arn = strip_trailing_punctuation(std::string(message.substr(match->begin, match->end - match->begin)));
    // A policy that is the resource of the request did not deny it.
    if (arn != resource) {
      return arn;
    }
    from = match->end;
  }
  return std::nullopt;
}

// One error text on its way through the steps below. The views point into
// `decoded` and `json_message`, so it is neither copied nor moved.
struct Source
{
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The text as valid UTF-8, without a Terraform gutter.
  std::string decoded;
  // `decoded` trimmed.
  std::string_view text;
  // The text as a JSON document; discarded when it is not one.
  nlohmann::json document = nlohmann::json(nlohmann::json::value_t::discarded);
  // The message the document holds.
  std::optional<std::string> json_message;
  // Where the frames are read: the document's message, or the text.
  std::string_view frames_text;
};

// False for a blank text.
bool prepare(std::string bytes, Encoding encoding, Source& source)
{
  assert(encoding == Encoding::unchecked || util::is_valid_utf8(bytes));
  source.decoded = encoding == Encoding::valid_utf8 ? std::move(bytes) : util::decode_utf8_lossy(std::move(bytes));
  source.text = util::trim_unicode(source.decoded);
  if (source.text.empty()) {
    return false;
  }
  if (std::optional<std::string> plain = without_terraform_gutter(source.text)) {
    source.decoded = std::move(*plain);
    source.text = util::trim_unicode(source.decoded);
  }
  if (std::optional<std::string> rows = without_event_table_columns(source.text)) {
    source.decoded = std::move(*rows);
    source.text = util::trim_unicode(source.decoded);
  }
  // Only an object or an array can hold the fields looked for.
  if (source.text.front() == '{' || source.text.front() == '[') {
    source.document = read_json_document(source.text);
  }
  // Where the error stands: in the text, or in the message a JSON document holds.
  source.json_message = json_field(source.document, {"Message", "message"});
  if (!source.json_message && !source.document.is_discarded()) {
    source.json_message = nested_message(source.document);
  }
  source.frames_text = source.json_message ? std::string_view(*source.json_message) : source.text;
  return true;
}

Reading read_frames_of(const Source& source)
{
  if (source.json_message) {
    return read_frames(*source.json_message);
  }
  return source.document.is_discarded() ? read_frames(source.text) : Reading{};
}

// The code, the operation and the request ID: the document's fields, the
// frame's, or the text's.
void read_request_facts(ParsedError& parsed, const Source& source, const Frame* frame)
{
  const Patterns& p = patterns();
  if (auto code = json_field(source.document, {"Code", "code", "ErrorCode", "__type"})) {
    parsed.code = after_last_hash(std::move(*code));
  } else if (frame && !frame->code.empty()) {
    parsed.code = frame->code;
  } else {
    parsed.code = find_code(source.text);
    // Lambda and Step Functions name the error beside the message.
    if (parsed.code == "UnknownError") {
      if (auto named = json_field(source.document, {"errorType", "error"})) {
        parsed.code = std::move(*named);
      }
    }
    for (const util::Regex* label : {&p.error_code_label, &p.code_label, &p.code_pair}) {
      if (parsed.code != "UnknownError") {
        break;
      }
      if (auto labelled = capture(source.text.substr(0, 64u << 10), *label)) {
        parsed.code = std::move(*labelled);
      }
    }
  }
  // A code label or a status stands near the error: the head of a long text
  // is searched, not all of it.
  const std::string_view head = source.text.substr(0, 64u << 10);
  if (auto returned = capture(head, p.returned_code)) {
    parsed.code = std::move(*returned);
  }
  // An SDK that found no code in a bodiless answer names it by its status.
  if (parsed.code == "UnknownError" || parsed.code == "Unknown") {
    if (auto status = capture(head, p.bodiless_status)) {
      parsed.code = std::move(*status);
    }
  }
  parsed.operation = frame && frame->operation ? frame->operation : capture(source.text, p.operation);
  if (!parsed.operation) {
    parsed.operation = json_field(source.document, {"Operation", "operation"});
  }
  parsed.request_id = json_field(source.document, {"RequestId", "requestId", "RequestID"});
  if (!parsed.request_id && frame) {
    parsed.request_id = frame->request_id;
  }
  if (!parsed.request_id) {
    parsed.request_id = capture(source.text, p.request_id);
  }
  // A JavaScript dump's "requestId: undefined" names none.
  if (parsed.request_id && (*parsed.request_id == "undefined" || *parsed.request_id == "null")) {
    parsed.request_id.reset();
  }
  // Nor does the placeholder a person pasting wrote in its place ("xxxx",
  // "XXXXXXXXXXXX", "<>", "***").
  if (parsed.request_id) {
    const std::string& id = *parsed.request_id;
    const bool placeholder = id.find_first_not_of("xX*") == std::string::npos ||
                             id.find_first_of("<>") != std::string::npos;
    if (placeholder) {
      parsed.request_id.reset();
    }
  }
}

// The handles of a denial (its authorization ID and encoded message): in
// the frame's message first (which may have joined what a log cut into
// lines), then in the text around the frame.
void read_denial_handles(ParsedError& parsed, const Source& source, const Frame* frame, std::string_view frame_message)
{
  const Patterns& p = patterns();
  std::vector<std::string_view> handles_in = {source.text};
  if (!frame_message.empty()) {
    handles_in = {frame_message};
    if (!source.json_message) {
      handles_in.push_back(source.text.substr(0, std::min(frame->begin, source.text.size())));
      handles_in.push_back(source.text.substr(std::min(frame->end, source.text.size())));
    } else {
      handles_in.push_back(source.text);
    }
  }
  auto capture_in = [&](const util::Regex& regex) -> std::optional<std::string> {
    for (std::string_view where : handles_in) {
      if (auto found = capture(where, regex)) {
        return found;
      }
    }
    return std::nullopt;
  };
  parsed.authorization_id = json_field(source.document, {"AuthorizationId", "authorizationId"});
  if (!parsed.authorization_id) {
    parsed.authorization_id = capture_in(p.authorization_id);
  }
  if (!parsed.authorization_id) {
    parsed.authorization_id = capture_in(p.authorization_details_url);
  }
  parsed.encoded_message = json_field(source.document, {"EncodedAuthorizationMessage", "encodedAuthorizationMessage"});
  if (!parsed.encoded_message) {
    parsed.encoded_message = capture_in(p.encoded_message);
  }
}

// The message: the frame's, the document's, or the whole text. The last
// step of `source`: a long message is cut out of the decoded text in place
// instead of copied, which leaves `source` unusable.
std::string take_message(Source& source, const Frame* frame, std::string_view frame_message)
{
  if (frame && frame->verbatim && !source.json_message) {
    const std::size_t offset = static_cast<std::size_t>(source.text.data() - source.decoded.data());
    source.decoded.erase(offset + frame->verbatim->second);
    source.decoded.erase(0, offset + frame->verbatim->first);
    return std::move(source.decoded);
  }
  if (!frame_message.empty()) {
    return std::string(frame_message);
  }
  if (source.json_message) {
    return std::move(*source.json_message);
  }
  const std::size_t begin = static_cast<std::size_t>(source.text.data() - source.decoded.data());
  source.decoded.erase(begin + source.text.size());
  source.decoded.erase(0, begin);
  return std::move(source.decoded);
}

// What the message says: the action, resource, principal and policy of a
// denial, the kind of failure and the cause it states.
void read_message(ParsedError& parsed)
{
  const Patterns& p = patterns();
  const std::string_view message = parsed.message;
  parsed.action = capture(message, p.action);
  if (parsed.action) {
    parsed.service = parsed.action->substr(0, parsed.action->find(':'));
  }
  parsed.resource = capture(message, p.resource);
  if (masked_resource(parsed.resource)) {
    parsed.resource.reset();
  }
  parsed.resource = stripped(std::move(parsed.resource));
  // A resource AWS names otherwise, kept as stated (never used as an ARN).
  if (!parsed.resource) {
    // Not a placeholder the person pasting wrote instead ("<resource-arn>").
    const std::optional<std::string> named_raw = capture(message, p.named_resource);
    if (auto named = stripped(named_raw); named && !masked_resource(named_raw) && !named->empty() && !named->starts_with("arn:") && named->front() != '<') {
      parsed.resource = std::move(*named);
    }
  }
  // An ARN the text cut short ("on resource: arn:aws:iam:") names no resource.
  if (parsed.resource && parsed.resource->starts_with("arn:") && parsed.resource->back() == ':' &&
      std::count(parsed.resource->begin(), parsed.resource->end(), ':') < 5) {
    parsed.resource.reset();
  }
  parsed.principal_arn = stripped(capture(message, p.principal));
  parsed.policy_arn = find_policy_arn(message, parsed.resource);

  const std::string lowered = model::lowered_for_phrases(parsed.message);
  parsed.failure_kind = model::classify_failure(parsed.code, parsed.message, lowered);
  parsed.reported_cause = model::reported_cause_in_lowered(lowered);
}

// ---- CloudTrail events ----

// One event as a parsed error: what its message says first, then the
// event's own fields for what the message leaves out.
ParsedError parsed_event(const cloudtrail::Event& event)
{
  ParsedError parsed;
  parsed.code = event.error_code.value_or("UnknownError");
  parsed.message = event.error_message.value_or("");
  read_message(parsed);
  parsed.operation = event.event_name;
  if (!parsed.action) {
    parsed.action = cloudtrail::action_of(event);
    if (parsed.action) {
      parsed.service = parsed.action->substr(0, parsed.action->find(':'));
    }
  }
  if (!parsed.resource && !event.resources.empty()) {
    parsed.resource = event.resources.front();
  }
  if (!parsed.principal_arn) {
    parsed.principal_arn = event.principal_arn;
  }
  parsed.request_id = event.request_id;
  parsed.session_issuer_arn = event.session_issuer_arn;
  parsed.vpc_endpoint_id = event.vpc_endpoint_id;
  parsed.region = event.region;
  return parsed;
}

// The denied events are diagnosed, the first in full and the others named;
// without a denial, the first event that failed (or the first event).
ParsedError parsed_events(const std::vector<cloudtrail::Event>& events)
{
  std::vector<ParsedError> denied;
  std::optional<ParsedError> failed;
  for (const cloudtrail::Event& event : events) {
    if (!event.error_code && !event.error_message) {
      continue;
    }
    ParsedError parsed = parsed_event(event);
    if (parsed.failure_kind == model::FailureKind::authorization) {
      denied.push_back(std::move(parsed));
    } else if (!failed) {
      failed = std::move(parsed);
    }
  }
  if (denied.empty()) {
    return failed ? std::move(*failed) : parsed_event(events.front());
  }
  ParsedError first = std::move(denied.front());
  std::vector<model::DenialMention> others;
  for (std::size_t i = 1; i < denied.size(); ++i) {
    others.push_back(model::DenialMention{denied[i].action, denied[i].resource});
  }
  note_other_denials(first, std::move(others));
  return first;
}

// ---- end of CloudTrail events ----

} // namespace

std::optional<ParsedError> parse_error_text(std::string bytes, Encoding encoding)
{
  Source source;
  if (!prepare(std::move(bytes), encoding, source)) {
    return std::nullopt;
  }
  if (std::vector<cloudtrail::Event> events = cloudtrail::events_in(source.document); !events.empty()) {
    return parsed_events(events);
  }
  Reading reading = read_frames_of(source);
  const Frame* frame = reading.frames.empty() ? nullptr : &reading.frames[reading.primary];
  const std::string_view frame_message = frame ? message_of(*frame, source.frames_text) : std::string_view();

  ParsedError parsed;
  read_request_facts(parsed, source, frame);
  read_denial_handles(parsed, source, frame, frame_message);
  std::vector<model::DenialMention> others = other_denials_in(reading, source.frames_text);
  parsed.message = take_message(source, frame, frame_message);
  read_message(parsed);
  note_other_denials(parsed, std::move(others));
  return parsed;
}

} // namespace aws
