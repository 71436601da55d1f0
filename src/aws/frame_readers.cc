#include "aws/frame_readers.h"

#include "model/classify.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace aws::frames {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_alnum(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_upper(char c)
{
  return c >= 'A' && c <= 'Z';
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// `needle` at or after `pos`. glibc's memmem skips ahead on a mismatch where
// string_view::find stops at every byte equal to the needle's first.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t pos)
{
  if (pos > text.size() || needle.empty()) {
    return npos;
  }
  const void* hit = ::memmem(text.data() + pos, text.size() - pos, needle.data(), needle.size());
  return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// The end of the line that holds `pos`, looking at most `limit` bytes ahead:
// a reader called at many places of one long line must not read it to its
// end each time.
std::size_t line_end_within(std::string_view text, std::size_t pos, std::size_t limit)
{
  const std::size_t stop = std::min(text.size(), pos + limit);
  const std::size_t end = text.substr(0, stop).find('\n', pos);
  return end == npos ? stop : end;
}

// `needle` in [from, until), or npos.
std::size_t find_within(std::string_view text, std::string_view needle, std::size_t from, std::size_t until)
{
  until = std::min(until, text.size());
  if (from >= until) {
    return npos;
  }
  return find_from(text.substr(0, until), needle, from);
}

// Finds `needle` at or after `from` and before `limit`, remembering the last
// answer so that a series of growing `from`s reads the text once.
class NextOccurrence
{
public:
  NextOccurrence(std::string_view text, std::string_view needle) : m_text(text), m_needle(needle) {}

  std::size_t at_or_after(std::size_t from)
  {
    if (!m_known || (m_at != npos && m_at < from)) {
      m_at = find_from(m_text, m_needle, from);
      m_known = true;
    }
    return m_at;
  }

private:
  std::string_view m_text;
  std::string_view m_needle;
  bool m_known = false;
  std::size_t m_at = npos;
};

// Calls `read(pos, next)` for each occurrence of `needle`, `next` being the
// following occurrence (or the end of the text): a reader that looks ahead no
// further than `next` reads every byte once. Stops when the reader's budget
// is spent.
template<typename Read> void each_anchor(std::string_view text, std::string_view needle, const Sink& out, Read read)
{
  std::size_t pos = find_from(text, needle, 0);
  while (pos != npos && !out.full()) {
    const std::size_t next = find_from(text, needle, pos + 1);
    read(pos, next == npos ? text.size() : next);
    pos = next;
  }
}

// The run of characters from `pos` that `allowed` accepts, at most `limit` long.
template<typename Allowed> std::string_view token_at(std::string_view text, std::size_t pos, std::size_t limit, Allowed allowed)
{
  std::size_t end = pos;
  while (end < text.size() && end - pos < limit && allowed(text[end])) {
    ++end;
  }
  return text.substr(pos, end - pos);
}

bool code_char(char c)
{
  return is_alnum(c) || c == '.' || c == '_' || c == '-' || c == '#';
}

std::size_t skip_spaces(std::string_view text, std::size_t pos)
{
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
    ++pos;
  }
  return pos;
}

// "Key: value" pairs of a Java SDK tail "(Service: S3; Status Code: 403;
// Error Code: AccessDenied; Request ID: ...)", also with commas; line breaks
// inside it (a log cut the line) are dropped.
struct JavaTail
{
  std::optional<std::string> service;
  std::optional<std::string> code;
  std::optional<std::string> request_id;
  std::size_t end = 0;
};

std::optional<JavaTail> read_java_tail(std::string_view text, std::size_t open, std::size_t limit)
{
  const std::size_t close = find_within(text, ")", open, std::min(limit, open + 2048));
  if (close == npos) {
    return std::nullopt;
  }
  std::string inside;
  for (char c : text.substr(open + 1, close - open - 1)) {
    if (c != '\n' && c != '\r') {
      inside += c;
    }
  }
  JavaTail tail;
  tail.end = close + 1;
  std::size_t pos = 0;
  while (pos < inside.size()) {
    std::size_t stop = inside.find_first_of(";,", pos);
    if (stop == std::string::npos) {
      stop = inside.size();
    }
    std::string_view field = util::trim_ascii(std::string_view(inside).substr(pos, stop - pos));
    const std::size_t colon = field.find(':');
    if (colon != npos) {
      const std::string_view key = util::trim_ascii(field.substr(0, colon));
      std::string value(util::trim_ascii(field.substr(colon + 1)));
      if (!value.empty()) {
        if (key == "Service") {
          tail.service = value;
        } else if (key == "Error Code") {
          // S3 answers a HEAD request without a body; Java then shows the
          // status line ("403 Forbidden") as the code, the AWS CLI the status.
          if (value.size() > 4 && value[3] == ' ' && std::all_of(value.begin(), value.begin() + 3, [](char d) {
                return d >= '0' && d <= '9';
              })) {
            value.resize(3);
          }
          tail.code = value;
        } else if (key == "Request ID") {
          tail.request_id = value;
        }
      }
    }
    pos = stop + 1;
  }
  return tail;
}

// An exception class or error code that a program prints before a message:
// "AccessDenied: ", "Aws::S3::Errors::AccessDenied: ",
// "com.amazonaws.services.s3.model.AmazonS3Exception: ". Nothing when the
// word is not one; an empty code for the SDKs' generic service exceptions,
// which name no error code.
std::optional<std::string> code_of_class(std::string_view token)
{
  std::size_t cut = token.find_last_of(".:");
  const std::string_view word = cut == npos ? token : token.substr(cut + 1);
  if (word.size() < 3 || !is_upper(word.front())) {
    return std::nullopt;
  }
  for (char c : word) {
    if (!is_alnum(c)) {
      return std::nullopt;
    }
  }
  constexpr std::array kWrappers = {
    std::string_view("Exception"), std::string_view("RuntimeException"), std::string_view("UnhandledException"),
    std::string_view("SdkClientException"), std::string_view("SdkServiceException"),
    std::string_view("SdkException"), std::string_view("ServiceException"), std::string_view("ExecutionException"),
    std::string_view("CompletionException"), std::string_view("HttpErrorResponseException"),
    std::string_view("WebException"), std::string_view("IOException"), std::string_view("AggregateException"),
    std::string_view("InvocationTargetException"), std::string_view("UncheckedIOException"),
  };
  if (std::find(kWrappers.begin(), kWrappers.end(), word) != kWrappers.end()) {
    return std::nullopt;
  }
  // The SDKs' catch-all classes: the class is not the error code.
  if ((word.starts_with("Amazon") || word.starts_with("Aws") || word.starts_with("AWS")) &&
      word.ends_with("Exception")) {
    return std::string();
  }
  if (word.ends_with("Exception") || word.ends_with("Fault")) {
    return std::string(word);
  }
  if (model::is_known_error_code(word)) {
    return std::string(word);
  }
  for (std::string_view stem : {"AccessDenied", "Unauthorized", "NotAuthorized", "Throttl"}) {
    if (util::contains(word, stem)) {
      return std::string(word);
    }
  }
  return std::nullopt;
}

// The class or code token that ends right before `colon`; its start, or
// nothing when no such token stands there.
std::optional<std::size_t> class_token_before(std::string_view text, std::size_t colon)
{
  std::size_t start = colon;
  while (start > 0 && colon - start < 200) {
    const char c = text[start - 1];
    if (is_alnum(c) || c == '_' || c == '$' || c == '.') {
      --start;
    } else if (c == ':' && start >= 2 && text[start - 2] == ':') {
      start -= 2;
    } else {
      break;
    }
  }
  if (start == colon || !(is_alnum(text[start]))) {
    return std::nullopt;
  }
  if (start > 0) {
    const char before = text[start - 1];
    if (!is_space(before) && std::string_view("{[(\"'|*><").find(before) == npos) {
      return std::nullopt;
    }
  }
  return start;
}

// Skips what programs print before a message on its line: exception class
// names and a stack event's "Resource handler returned message: \"".
std::size_t skip_message_prefixes(std::string_view text, std::size_t pos, std::size_t limit)
{
  while (pos < limit) {
    pos = skip_spaces(text, pos);
    constexpr std::string_view kHandler = "Resource handler returned message: \"";
    if (text.substr(pos, kHandler.size()) == kHandler) {
      pos += kHandler.size();
      continue;
    }
    const std::string_view token =
      token_at(text, pos, 200, [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '$'; });
    const std::size_t after = pos + token.size();
    if (token.empty() || text.substr(after, 2) != ": " ||
        !(token.ends_with("Exception") || token.ends_with("Error"))) {
      break;
    }
    pos = after + 2;
  }
  return pos;
}

std::optional<std::size_t> line_start_within(std::string_view text, std::size_t pos, std::size_t floor)
{
  for (std::size_t i = pos; i > floor; --i) {
    if (text[i - 1] == '\n') {
      return i;
    }
  }
  return floor == 0 ? std::optional<std::size_t>(0) : std::nullopt;
}

// ---- The readers ----

// The AWS CLI and botocore: "An error occurred (CODE) when calling the OP
// operation: MESSAGE", after retries "... operation (reached max retries: 4):
// MESSAGE", the newer "An error occurred (CODE): MESSAGE" and the old "A
// client error (CODE) occurred when calling the OP operation: MESSAGE".
void read_cli(std::string_view text, Sink& out)
{
  auto read = [&](std::size_t begin, std::size_t open) {
    const std::size_t close = find_within(text, ")", open, open + 130);
    if (close == npos || out.full()) {
      return;
    }
    const std::string_view code = text.substr(open + 1, close - open - 1);
    if (code.empty() || code.find('\n') != npos) {
      return;
    }
    Candidate c;
    c.begin = begin;
    c.code = std::string(util::trim_ascii(code));
    std::size_t pos = close + 1;
    constexpr std::string_view kOccurred = " occurred";
    if (text.substr(pos, kOccurred.size()) == kOccurred) {
      pos += kOccurred.size();
    }
    constexpr std::string_view kCalling = " when calling the ";
    if (text.substr(pos, kCalling.size()) == kCalling) {
      const std::string_view op = token_at(text, pos + kCalling.size(), 128, is_alnum);
      constexpr std::string_view kOperation = " operation";
      if (!op.empty() && text.substr(pos + kCalling.size() + op.size(), kOperation.size()) == kOperation) {
        c.operation = std::string(op);
        pos += kCalling.size() + op.size() + kOperation.size();
        constexpr std::string_view kRetries = " (reached max retries: ";
        if (text.substr(pos, kRetries.size()) == kRetries) {
          const std::size_t end = find_within(text, ")", pos, pos + 64);
          pos = end != npos ? end + 1 : pos;
        }
      }
    }
    if (pos < text.size() && text[pos] == ':') {
      c.message_begin = pos + 1;
    } else {
      // A frame without a message: an empty one.
      c.message_begin = pos;
      c.message_end = pos;
    }
    out.add(std::move(c));
  };
  each_anchor(text, "n error occurred (", out, [&](std::size_t pos, std::size_t) {
    if (pos > 0 && (text[pos - 1] == 'A' || text[pos - 1] == 'a')) {
      read(pos - 1, pos + 17);
    }
  });
  each_anchor(text, "A client error (", out, [&](std::size_t pos, std::size_t) { read(pos, pos + 15); });
}

// In the fields of a Go SDK v2 error ("..., RequestID: X, HostID: Y,
// NoSuchKey: "), where the first ", CODE:" that is not one of the SDK's own
// field names starts. The message after it may hold ", User: ..." of a second
// denial.
std::optional<std::size_t> first_code_field(std::string_view rest)
{
  for (std::size_t comma = rest.find(", "); comma != npos; comma = rest.find(", ", comma + 2)) {
    const std::size_t at = comma + 2;
    const std::string_view token = token_at(rest, at, 128, code_char);
    if (token.size() >= 3 && is_upper(token.front()) && rest.substr(at + token.size(), 1) == ":" &&
        token != "StatusCode" && token != "RequestID" && token != "HostID") {
      return at;
    }
  }
  return std::nullopt;
}

// Go SDK v2: "operation error SSM: GetParameter, https response error
// StatusCode: 400, RequestID: ..., api error AccessDeniedException: MESSAGE".
void read_go_v2(std::string_view text, Sink& out)
{
  constexpr std::string_view kAnchor = "operation error ";
  each_anchor(text, kAnchor, out, [&](std::size_t pos, std::size_t next) {
    if (out.full()) {
      return;
    }
    const std::size_t limit = std::min(next, line_end_within(text, pos, 8192));
    std::size_t cursor = pos + kAnchor.size();
    const std::string_view service = token_at(text, cursor, 64, [](char c) { return is_alnum(c) || c == ' '; });
    cursor += service.size();
    if (service.empty() || text.substr(cursor, 2) != ": ") {
      return;
    }
    cursor += 2;
    const std::string_view op = token_at(text, cursor, 128, is_alnum);
    cursor += op.size();
    if (op.empty() || cursor >= limit || text[cursor] != ',') {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.service = std::string(service);
    c.operation = std::string(op);
    const std::string_view rest = text.substr(cursor, limit - cursor);
    constexpr std::string_view kApiError = "api error ";
    const std::size_t api = rest.find(kApiError);
    constexpr std::string_view kRequestId = "RequestID: ";
    if (const std::size_t id = rest.find(kRequestId); id != npos && (api == npos || id < api)) {
      const std::string_view value = token_at(rest, id + kRequestId.size(), 128, code_char);
      if (!value.empty()) {
        c.request_id = std::string(value);
      }
    }
    if (api != npos) {
      const std::size_t code_at = cursor + api + kApiError.size();
      const std::string_view code = token_at(text, code_at, 128, code_char);
      if (!code.empty() && text.substr(code_at + code.size(), 1) == ":") {
        c.code = std::string(code);
        c.message_begin = skip_spaces(text, code_at + code.size() + 1);
        out.add(std::move(c));
        return;
      }
      c.message_begin = code_at;
    } else if (const std::optional<std::size_t> code_at = first_code_field(rest)) {
      // S3's errors name the code without "api error ": "..., HostID: ..., NoSuchKey: ".
      const std::string_view code = token_at(rest, *code_at, 128, code_char);
      c.code = std::string(code);
      c.message_begin = skip_spaces(text, cursor + *code_at + code.size() + 1);
    } else {
      c.message_begin = skip_spaces(text, cursor + 1);
    }
    out.add(std::move(c));
  });
}

// Java SDK v1 and v2: "MESSAGE (Service: S3; Status Code: 403; Error Code:
// AccessDenied; Request ID: ...)" and "(Service: S3, Status Code: 403,
// Request ID: ...)", after an exception class; the message runs from the
// start of the line.
void read_java(std::string_view text, Sink& out)
{
  std::size_t floor = 0;
  each_anchor(text, "(Service: ", out, [&](std::size_t pos, std::size_t next) {
    const std::size_t previous_floor = floor;
    floor = pos;
    if (out.full()) {
      return;
    }
    const std::optional<JavaTail> tail = read_java_tail(text, pos, next);
    if (!tail) {
      return;
    }
    const std::size_t search_floor = std::max(previous_floor, pos > 4096 ? pos - 4096 : 0);
    std::size_t begin = line_start_within(text, pos, search_floor).value_or(search_floor);
    // A message a log wrapped over lines starts where its paragraph does.
    while (begin > search_floor + 1) {
      const std::optional<std::size_t> previous = line_start_within(text, begin - 1, search_floor);
      if (!previous || ends_message(text.substr(*previous, begin - 1 - *previous))) {
        break;
      }
      begin = *previous;
    }
    Candidate c;
    c.begin = begin;
    c.message_begin = skip_message_prefixes(text, c.begin, pos);
    c.message_end = pos;
    c.end = tail->end;
    c.code = tail->code.value_or("");
    c.service = tail->service;
    c.request_id = tail->request_id;
    out.add(std::move(c));
  });
}

// The old Java SDK v1: "AWS Error Code: CODE, AWS Error Message: MESSAGE".
void read_java_old(std::string_view text, Sink& out)
{
  constexpr std::string_view kOldCode = "AWS Error Code: ";
  constexpr std::string_view kOldMessage = "AWS Error Message: ";
  each_anchor(text, kOldCode, out, [&](std::size_t pos, std::size_t next) {
    if (out.full()) {
      return;
    }
    const std::string_view code = token_at(text, pos + kOldCode.size(), 128, code_char);
    const std::size_t message = find_within(text, kOldMessage, pos, std::min(next, line_end_within(text, pos, 4096)));
    if (code.empty() || message == npos) {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.code = std::string(code);
    c.message_begin = message + kOldMessage.size();
    const std::size_t line_stop = line_end_within(text, c.message_begin, 1u << 16);
    const std::size_t quote = find_within(text, "\"", c.message_begin, line_stop);
    c.message_end = quote == npos ? line_stop : quote;
    out.add(std::move(c));
  });
}

// Tools that print a JavaScript SDK error's fields in a row: "Status: 400.
// Code: Throttling, Message: Rate exceeded".
void read_code_message(std::string_view text, Sink& out)
{
  constexpr std::string_view kCode = "Code: ";
  constexpr std::string_view kMessage = ", Message: ";
  each_anchor(text, kCode, out, [&](std::size_t pos, std::size_t) {
    if (out.full() || (pos > 0 && is_alnum(text[pos - 1]))) {
      return;
    }
    const std::string_view code = token_at(text, pos + kCode.size(), 128, code_char);
    const std::size_t after = pos + kCode.size() + code.size();
    if (code.empty() || text.substr(after, kMessage.size()) != kMessage) {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.code = std::string(code);
    c.message_begin = after + kMessage.size();
    c.message_end = line_end_within(text, c.message_begin, 1u << 16);
    c.end = c.message_end;
    out.add(std::move(c));
  });
}

// The error type header of a JSON service's answer, as a debug log prints the
// headers: "'x-amzn-ErrorType': 'InvalidGrantException:http://internal...'"
// (a Python dict) or "x-amzn-ErrorType: AccessDeniedException" (a header line).
void read_error_type_header(std::string_view text, Sink& out)
{
  constexpr std::string_view kHeader = "x-amzn-ErrorType";
  each_anchor(text, kHeader, out, [&](std::size_t pos, std::size_t) {
    if (out.full()) {
      return;
    }
    std::size_t at = pos + kHeader.size();
    for (std::string_view separator : {"': '", "\": \"", ": "}) {
      if (text.substr(at, separator.size()) == separator) {
        at += separator.size();
        break;
      }
    }
    if (at == pos + kHeader.size()) {
      return;
    }
    const std::string_view code = token_at(text, at, 128, is_alnum);
    const std::size_t after = at + code.size();
    if (code.empty() || !is_upper(code.front()) ||
        (after < text.size() && text[after] != ':' && text[after] != '\'' && text[after] != '"' &&
         text[after] != '\r' && text[after] != '\n' && text[after] != ',')) {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.code = std::string(code);
    c.message_begin = after;
    c.message_end = after;
    c.end = after;
    out.add(std::move(c));
  });
}

// PHP: 'Error executing "GetObject" on "https://..."; AWS HTTP error: Client
// error: `GET ...` resulted in a `403 Forbidden` response: ... AccessDenied
// (client): MESSAGE - <body>'.
void read_php(std::string_view text, Sink& out)
{
  constexpr std::string_view kAnchor = "Error executing \"";
  each_anchor(text, kAnchor, out, [&](std::size_t pos, std::size_t next) {
    if (out.full()) {
      return;
    }
    const std::string_view op = token_at(text, pos + kAnchor.size(), 128, is_alnum);
    const std::size_t limit = std::min(next, pos + 16384);
    std::size_t marker = npos;
    for (std::string_view party : {" (client): ", " (server): "}) {
      const std::size_t at = text.substr(0, limit).find(party, pos);
      marker = std::min(marker, at);
    }
    if (marker == npos) {
      return;
    }
    std::size_t code_start = marker;
    while (code_start > pos && marker - code_start < 128 && code_char(text[code_start - 1])) {
      --code_start;
    }
    Candidate c;
    c.begin = pos;
    if (!op.empty()) {
      c.operation = std::string(op);
    }
    c.code = std::string(text.substr(code_start, marker - code_start));
    c.message_begin = marker + 11;
    const std::size_t line_stop = line_end_within(text, c.message_begin, 1u << 16);
    const std::size_t dash = find_within(text, " - ", c.message_begin, line_stop);
    if (dash != npos) {
      c.message_end = dash;
      c.end = line_stop;
    }
    out.add(std::move(c));
  });
}

// CloudFormation, CDK and SAM stack events: 'Resource handler returned
// message: "MESSAGE (Service: ..., Status Code: ..., Request ID: ...)"
// (RequestToken: ..., HandlerErrorCode: AccessDenied)'.
void read_stack_event(std::string_view text, Sink& out)
{
  constexpr std::string_view kAnchor = "Resource handler returned message: \"";
  each_anchor(text, kAnchor, out, [&](std::size_t pos, std::size_t next) {
    if (out.full()) {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.message_begin = pos + kAnchor.size();
    const std::string_view window = text.substr(0, std::min(next, pos + 16384));
    std::size_t close = npos;
    for (std::string_view after : {"\" (RequestToken: ", "\" (HandlerErrorCode: "}) {
      close = std::min(close, window.find(after, c.message_begin));
    }
    if (close != npos) {
      c.message_end = close;
      constexpr std::string_view kHandler = "HandlerErrorCode: ";
      const std::size_t handler = window.find(kHandler, close);
      if (handler != npos) {
        const std::string_view code = token_at(text, handler + kHandler.size(), 128, code_char);
        c.code = std::string(code);
        c.end = handler + kHandler.size() + code.size() + 1;
      }
      const std::size_t service = text.substr(0, close).find(" (Service: ", c.message_begin);
      if (service != npos) {
        if (const std::optional<JavaTail> tail = read_java_tail(text, service + 1, close + 1)) {
          c.message_end = service;
          c.service = tail->service;
          c.request_id = tail->request_id;
          if (tail->code) {
            c.code = *tail->code;
          }
        }
      }
    }
    out.add(std::move(c));
  });
}

std::string decode_xml_text(std::string_view raw)
{
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      space = false;
    }
    if (c == '&') {
      constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
        {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}}};
      bool replaced = false;
      for (const auto& [entity, value] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          out += value;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) {
        continue;
      }
    }
    out += c;
  }
  return out;
}

// S3's and the query protocol's XML errors: "<Error><Code>AccessDenied</Code>
// <Message>Access Denied</Message><RequestId>...</RequestId></Error>", also
// pretty-printed with the message over several lines.
void read_xml(std::string_view text, Sink& out)
{
  NextOccurrence messages(text, "<Message>");
  NextOccurrence message_ends(text, "</Message>");
  // XML inside a JSON string, where "/" may be escaped: "<\/Code>".
  NextOccurrence escaped_message_ends(text, "<\\/Message>");
  NextOccurrence request_ids(text, "<RequestId>");
  each_anchor(text, "<Code>", out, [&](std::size_t pos, std::size_t next) {
    if (out.full()) {
      return;
    }
    const std::size_t code_begin = pos + 6;
    const std::size_t code_limit = std::min(next, code_begin + 136);
    std::size_t code_end = find_within(text, "</Code>", code_begin, code_limit);
    std::size_t code_close = 7;
    if (code_end == npos) {
      code_end = find_within(text, "<\\/Code>", code_begin, code_limit);
      code_close = 8;
    }
    if (code_end == npos) {
      return;
    }
    Candidate c;
    c.begin = pos;
    c.code = decode_xml_text(text.substr(code_begin, code_end - code_begin));
    c.end = code_end + code_close;
    const std::size_t message = messages.at_or_after(c.end);
    if (message != npos && message < next) {
      const std::size_t plain_end = message_ends.at_or_after(message);
      const std::size_t escaped_end = escaped_message_ends.at_or_after(message);
      const std::size_t message_end = std::min(plain_end, escaped_end);
      if (message_end != npos && message_end < next) {
        c.message = decode_xml_text(text.substr(message + 9, message_end - message - 9));
        c.end = message_end + (message_end == plain_end ? 10 : 11);
      }
    }
    const std::size_t id = request_ids.at_or_after(code_end);
    if (id != npos && id < next) {
      const std::string_view value = token_at(text, id + 11, 128, code_char);
      if (!value.empty()) {
        c.request_id = std::string(value);
      }
    }
    if (!c.message) {
      c.message = std::string();
    }
    c.message_begin = c.begin;
    c.message_end = c.end;
    out.add(std::move(c));
  });
}

// A JSON string starting at the quote at `pos`; its end after the closing quote.
std::optional<std::pair<std::string, std::size_t>> json_string_at(std::string_view text, std::size_t pos,
                                                                  std::size_t limit)
{
  if (pos >= text.size() || text[pos] != '"') {
    return std::nullopt;
  }
  std::string value;
  for (std::size_t i = pos + 1; i < text.size() && i - pos <= limit; ++i) {
    const char c = text[i];
    if (c == '"') {
      return std::make_pair(std::move(value), i + 1);
    }
    if (c == '\n') {
      // A body a log cut short ("... (truncated...)"): what was printed of it.
      return std::make_pair(std::move(value), i);
    }
    if (c != '\\' || i + 1 >= text.size()) {
      value += c;
      continue;
    }
    const char escaped = text[++i];
    switch (escaped) {
    case 'n':
    case 'r':
    case 't':
      value += ' ';
      break;
    case 'u':
      if (i + 4 < text.size()) {
        unsigned cp = 0;
        bool hex = true;
        for (std::size_t k = 1; k <= 4; ++k) {
          const char h = text[i + k];
          cp <<= 4;
          if (h >= '0' && h <= '9') {
            cp |= static_cast<unsigned>(h - '0');
          } else if (h >= 'a' && h <= 'f') {
            cp |= static_cast<unsigned>(h - 'a' + 10);
          } else if (h >= 'A' && h <= 'F') {
            cp |= static_cast<unsigned>(h - 'A' + 10);
          } else {
            hex = false;
          }
        }
        if (hex) {
          util::append_utf8(value, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(cp));
          i += 4;
        }
      }
      break;
    default:
      value += escaped;
    }
  }
  if (pos + 1 + limit >= text.size()) {
    return std::make_pair(std::move(value), text.size());
  }
  return std::nullopt;
}

// The value of `"key": "value"` when the key's quote stands at `pos`.
std::optional<std::pair<std::string, std::size_t>> json_member_value(std::string_view text, std::size_t pos,
                                                                     std::string_view key, std::size_t limit)
{
  std::size_t cursor = skip_spaces(text, pos + key.size());
  // Ruby prints a hash as {"Code"=>"Throttling"}.
  const std::size_t separator = text.substr(cursor, 2) == "=>" ? 2 : 1;
  if (cursor >= text.size() || (separator == 1 && text[cursor] != ':')) {
    return std::nullopt;
  }
  return json_string_at(text, skip_spaces(text, cursor + separator), limit);
}

// JSON error bodies inside other text (a debug log's response body, an SDK's
// log line): {"__type": "...#AccessDeniedException", "Message": "..."}.
void read_json_members(std::string_view text, Sink& out)
{
  constexpr std::array kMessageKeys = {std::string_view("\"message\""), std::string_view("\"Message\""),
                                       std::string_view("\"errorMessage\"")};
  std::array<NextOccurrence, 3> messages = {NextOccurrence(text, kMessageKeys[0]),
                                            NextOccurrence(text, kMessageKeys[1]),
                                            NextOccurrence(text, kMessageKeys[2])};
  NextOccurrence closings(text, "}");
  for (std::string_view key : {"\"__type\"", "\"code\"", "\"Code\""}) {
    std::size_t floor = 0;
    each_anchor(text, key, out, [&](std::size_t pos, std::size_t) {
      const std::size_t previous_floor = floor;
      floor = pos + key.size();
      if (out.full()) {
        return;
      }
      auto code = json_member_value(text, pos, key, 256);
      if (!code || code->first.empty() || code->first.find(' ') != std::string::npos) {
        return;
      }
      Candidate c;
      c.begin = pos;
      const std::size_t hash = code->first.rfind('#');
      c.code = hash == std::string::npos ? code->first : code->first.substr(hash + 1);
      c.end = code->second;
      const std::size_t object_end = closings.at_or_after(code->second);
      for (std::size_t k = 0; k < kMessageKeys.size(); ++k) {
        const std::size_t at = messages[k].at_or_after(code->second);
        if (at != npos && at < object_end) {
          if (auto message = json_member_value(text, at, kMessageKeys[k], 1u << 16)) {
            c.message = std::move(message->first);
            c.end = std::max(c.end, message->second);
            break;
          }
        }
      }
      // A code alone is any JSON's "code"; an error body has a message beside it.
      // Lambda's error objects put the message first: look back within the object.
      const std::size_t back = std::max(previous_floor, pos > 4096 ? pos - 4096 : 0);
      const std::string_view before = text.substr(back, pos - back);
      const std::size_t object_start = before.rfind('{');
      for (std::size_t k = 0; k < kMessageKeys.size() && !c.message; ++k) {
        const std::size_t at = before.rfind(kMessageKeys[k]);
        if (at != npos && (object_start == npos || at > object_start)) {
          if (auto message = json_member_value(text, back + at, kMessageKeys[k], 1u << 16)) {
            c.message = std::move(message->first);
          }
        }
      }
      if (!c.message) {
        return;
      }
      c.message_begin = c.begin;
      c.message_end = c.end;
      out.add(std::move(c));
    });
  }
}

// "CODE: MESSAGE" after an exception class or error code: the JavaScript
// SDKs, Go SDK v1, Ruby's "Aws::S3::Errors::AccessDenied: ", .NET's
// "Amazon.S3.AmazonS3Exception: " (up to " ---> "), and Terraform's older
// "Error: AccessDenied: Access Denied".
void read_class_prefixed(std::string_view text, Sink& out)
{
  NextOccurrence line_ends(text, "\n");
  NextOccurrence inner_exceptions(text, " ---> ");
  std::size_t colon = find_from(text, ": ", 0);
  while (colon != npos && !out.full()) {
    if (const std::optional<std::size_t> start = class_token_before(text, colon)) {
      if (std::optional<std::string> code = code_of_class(text.substr(*start, colon - *start))) {
        Candidate c;
        c.begin = *start;
        c.code = std::move(*code);
        c.message_begin = colon + 2;
        const std::size_t stop = std::min(line_ends.at_or_after(c.message_begin), text.size());
        const std::size_t inner = inner_exceptions.at_or_after(c.message_begin);
        if (inner < stop) {
          c.message_end = inner;
          c.end = stop;
        } else if (*start >= 2 && text.substr(*start - 2, 2) == "#<") {
          // Ruby's inspect form: "#<Aws::STS::Errors::ExpiredToken: MESSAGE>".
          const std::size_t close = text.substr(0, stop).rfind('>');
          if (close != npos && close >= c.message_begin) {
            c.message_end = close;
            c.end = close + 1;
          }
        }
        out.add(std::move(c));
      }
    }
    colon = find_from(text, ": ", colon + 1);
  }
}

// A line that is only a Ruby SDK error class: what `puts e.message` prints
// for an error without a message ("Aws::S3::Errors::Forbidden").
void read_ruby_class_line(std::string_view text, std::size_t errors, Sink& out)
{
  constexpr std::string_view kErrors = "::Errors::";
  const std::optional<std::size_t> begin = line_start_within(text, errors, errors > 256 ? errors - 256 : 0);
  const std::string_view code = token_at(text, errors + kErrors.size(), 128, is_alnum);
  const std::size_t end = errors + kErrors.size() + code.size();
  if (!begin || code.empty() || (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\r')) {
    return;
  }
  const std::string_view head = util::trim_ascii(text.substr(*begin, errors - *begin));
  if (!(head.starts_with("Aws::") || head.starts_with("AWS::")) ||
      !std::all_of(head.begin(), head.end(), [](char c) { return is_alnum(c) || c == ':'; })) {
    return;
  }
  // The SDK v1's "AWS::EMR::Errors::ThrottlingException Rate exceeded": the
  // message follows the class on its line.
  const std::size_t line_stop = line_end_within(text, end, 1u << 16);
  const std::string_view rest = text.substr(end, line_stop - end);
  const std::size_t message = rest.find_first_not_of(" \t");
  Candidate c;
  c.begin = *begin;
  c.code = std::string(code);
  c.message_begin = message == npos ? end : end + message;
  c.message_end = message == npos ? end : line_stop;
  c.end = message == npos ? end : line_stop;
  out.add(std::move(c));
}

// Ruby SDK v1: "MESSAGE (AWS::S3::Errors::AccessDenied)".
void read_ruby_v1(std::string_view text, Sink& out)
{
  constexpr std::string_view kErrors = "::Errors::";
  std::size_t floor = 0;
  each_anchor(text, kErrors, out, [&](std::size_t pos, std::size_t) {
    const std::size_t previous_floor = floor;
    floor = pos;
    const std::size_t near = std::max(previous_floor, pos > 64 ? pos - 64 : 0);
    const std::size_t found = text.substr(near, pos - near).rfind('(');
    const std::size_t open = found == npos ? npos : near + found;
    if (out.full()) {
      return;
    }
    if (open == npos) {
      read_ruby_class_line(text, pos, out);
      return;
    }
    const std::string_view code = token_at(text, pos + kErrors.size(), 128, is_alnum);
    if (code.empty() || text.substr(pos + kErrors.size() + code.size(), 1) != ")") {
      return;
    }
    const std::size_t search_floor = std::max(previous_floor, open > 4096 ? open - 4096 : 0);
    std::size_t message_begin = line_start_within(text, open, search_floor).value_or(search_floor);
    const std::size_t quote_colon = text.substr(message_begin, open - message_begin).rfind("': ");
    if (quote_colon != npos) {
      message_begin += quote_colon + 3;
    }
    Candidate c;
    c.begin = message_begin;
    c.code = std::string(code);
    c.message_begin = message_begin;
    c.message_end = open;
    c.end = pos + kErrors.size() + code.size() + 1;
    out.add(std::move(c));
  });
}

// JavaScript object dumps after the message and its stack: "  code:
// 'AccessDenied'," (SDK v2), "  __type: 'AccessDeniedException'" and
// "  Code: 'AccessDenied'," (SDK v3).
void read_object_dump(std::string_view text, Sink& out)
{
  for (std::string_view key : {"code: '", "Code: '", "__type: '"}) {
    each_anchor(text, key, out, [&](std::size_t pos, std::size_t) {
      std::size_t start = pos;
      while (start > 0 && pos - start < 64 && (text[start - 1] == ' ' || text[start - 1] == '\t' ||
                                              text[start - 1] == '{' || text[start - 1] == ',')) {
        --start;
      }
      if ((start > 0 && text[start - 1] != '\n') || out.full()) {
        return;
      }
      const std::size_t value_at = pos + key.size();
      const std::string_view value = token_at(text, value_at, 128, code_char);
      if (value.empty() || text.substr(value_at + value.size(), 1) != "'") {
        return;
      }
      Candidate c;
      c.begin = pos;
      c.completes_previous = true;
      const std::size_t hash = value.rfind('#');
      c.code = std::string(hash == npos ? value : value.substr(hash + 1));
      c.message_begin = pos;
      c.message_end = pos;
      c.end = value_at + value.size() + 1;
      out.add(std::move(c));
    });
  }
}

bool starts_log_record(std::string_view line)
{
  auto digits = [&](std::size_t from, std::size_t n) {
    if (line.size() < from + n) {
      return false;
    }
    for (std::size_t i = from; i < from + n; ++i) {
      if (line[i] < '0' || line[i] > '9') {
        return false;
      }
    }
    return true;
  };
  if (digits(0, 4) && line.size() > 4 && (line[4] == '-' || line[4] == '/') && digits(5, 2)) {
    return true;
  }
  if (digits(0, 2) && line.size() > 2 && line[2] == ':' && digits(3, 2)) {
    return true;
  }
  if (line.size() > 2 && line[0] == '[' && is_upper(line[1])) {
    const std::size_t close = line.substr(0, 12).find(']');
    if (close != npos) {
      return std::all_of(line.begin() + 1, line.begin() + static_cast<std::ptrdiff_t>(close), is_upper);
    }
  }
  return false;
}

// A line that starts with an error code or an exception class and a colon.
bool opens_class_line(std::string_view line)
{
  const std::string_view rest = util::trim_ascii(line);
  const std::size_t colon = rest.find(": ");
  if (colon == npos || colon >= 200) {
    return false;
  }
  const std::optional<std::size_t> start = class_token_before(rest, colon);
  return start && *start == 0 && code_of_class(rest.substr(0, colon)).has_value();
}

constexpr std::size_t kBudget = 20000;

// Lower ranks win over a reading of the same place: a frame that names its
// code and operation over the body or the class it wraps. At the same place
// and rank, the row listed first.
constexpr std::array kReaders = {
    FrameReader{"aws-cli", {"n error occurred (", "A client error ("}, false, nullptr, 0, read_cli, kBudget},
    FrameReader{"go-v2", {"operation error "}, false, nullptr, 1, read_go_v2, kBudget},
    FrameReader{"java", {"(Service: "}, false, nullptr, 2, read_java, kBudget},
    FrameReader{"java-v1-old", {"AWS Error Code: "}, false, nullptr, 2, read_java_old, kBudget},
    FrameReader{"code-message", {"Code: "}, false, nullptr, 2, read_code_message, kBudget},
    FrameReader{"php", {"Error executing \"", " (client): ", " (server): "}, false, nullptr, 1, read_php, kBudget},
    FrameReader{"stack-event", {"Resource handler returned message"}, false, nullptr, 0, read_stack_event, kBudget},
    FrameReader{"xml", {"<Code>"}, false, nullptr, 3, read_xml, kBudget},
    FrameReader{"error-type-header", {"x-amzn-ErrorType"}, false, nullptr, 4, read_error_type_header, kBudget},
    FrameReader{"json", {"\"__type\"", "\"code\"", "\"Code\""}, false, nullptr, 3, read_json_members, kBudget},
    FrameReader{"class-prefixed", {}, false, opens_class_line, 4, read_class_prefixed, kBudget},
    FrameReader{"ruby-v1", {"::Errors::"}, false, nullptr, 4, read_ruby_v1, kBudget},
    FrameReader{"object-dump", {"code: '", "Code: '", "__type: '"}, true, nullptr, 5, read_object_dump, kBudget},
};

// Whether a row's frame starts on this line (`rest`: the line without its
// indentation).
bool opens_frame(const FrameReader& reader, std::string_view line, std::string_view rest)
{
  const std::string_view member = rest.substr(std::min(rest.size(), rest.find_first_not_of("{, \t")));
  for (std::string_view anchor : reader.anchors) {
    if (!anchor.empty() && (reader.at_line_start ? member.starts_with(anchor) : line.find(anchor) != npos)) {
      return true;
    }
  }
  return reader.opens_line != nullptr && reader.opens_line(rest);
}

// A shell prompt that starts a pasted command line: "$ aws sts ...", "# ...",
// "user@host:~/dir$ ...", PowerShell's "PS C:\Users\me> ...".
bool starts_shell_prompt(std::string_view line)
{
  if (line.starts_with("$ ") || line.starts_with("# ") || line.starts_with("% ") || line == "$" || line == "#") {
    return true;
  }
  if (line.starts_with("PS ")) {
    const std::size_t close = line.substr(0, 260).find("> ");
    return close != npos || line.ends_with(">");
  }
  const std::size_t at = line.substr(0, 64).find('@');
  if (at == npos || at == 0) {
    return false;
  }
  const std::string_view user = line.substr(0, at);
  if (!std::all_of(user.begin(), user.end(), [](char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.'; })) {
    return false;
  }
  const std::size_t mark = line.substr(0, 200).find_first_of("$#", at);
  return mark != npos && (mark + 1 == line.size() || line[mark + 1] == ' ') &&
         line.substr(at, mark - at).find(' ') == npos;
}

// The level word that starts a record of a log: "ERROR:root:...",
// "WARNING: ...", "INFO ...".
bool starts_level_word(std::string_view line)
{
  for (std::string_view level : {"DEBUG", "INFO", "WARN", "WARNING", "ERROR", "CRITICAL", "FATAL"}) {
    if (line.starts_with(level) && line.size() > level.size() &&
        (line[level.size()] == ':' || line[level.size()] == ' ' || line[level.size()] == '\t')) {
      return true;
    }
  }
  return false;
}

} // namespace

std::span<const FrameReader> frame_readers()
{
  return kReaders;
}

std::vector<Candidate> read_candidates(std::string_view text)
{
  std::vector<Candidate> candidates;
  for (const FrameReader& reader : kReaders) {
    Sink sink(candidates, reader.rank, reader.budget);
    reader.read(text, sink);
  }
  return candidates;
}

bool ends_message(std::string_view line)
{
  std::size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) {
    ++indent;
  }
  const std::string_view rest = util::trim_ascii(line.substr(indent));
  if (rest.empty()) {
    return true;
  }
  if (indent > 0 && rest.starts_with("at ")) {
    return true;
  }
  // A stack frame a log printed without its indentation: "at Request.extractError (/var/task/...)".
  if (rest.starts_with("at ") && rest.size() > 3 && rest[3] != ' ' &&
      (rest.find(" (") != npos || rest[3] == '/' || rest.ends_with(")"))) {
    return true;
  }
  // A member of an object dump: "  message: '...'," "  RespMetadata: {".
  if (indent > 0) {
    const std::size_t name_end = rest.find(": ");
    if (name_end != npos && name_end > 0 && name_end < 40 &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(name_end),
                    [](char c) { return is_alnum(c) || c == '_' || c == '$' || c == '\''; })) {
      return true;
    }
  }
  constexpr std::array kStarts = {
      std::string_view("File \""),
      std::string_view("Traceback "),
      std::string_view("--- "),
      std::string_view("Caused by"),
      std::string_view("status code:"),
      std::string_view("Additional error details"),
      std::string_view("Terraform does not"),
      std::string_view("{"),
      std::string_view("}"),
      std::string_view("raise "),
      std::string_view("at async "),
      std::string_view("<?xml"),
  };
  for (std::string_view start : kStarts) {
    if (rest.starts_with(start)) {
      return true;
    }
  }
  if (starts_log_record(rest) || line.find(" - DEBUG - ") != npos) {
    return true;
  }
  // A pasted terminal session: the next command's prompt, or a new record of a log.
  if (indent == 0 && (starts_shell_prompt(rest) || starts_level_word(rest))) {
    return true;
  }
  for (const FrameReader& reader : kReaders) {
    if (opens_frame(reader, line, rest)) {
      return true;
    }
  }
  return false;
}

} // namespace aws::frames
