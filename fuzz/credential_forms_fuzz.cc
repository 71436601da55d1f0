// Every real credential form (tests/fixtures/credentials/forms.txt), each with
// a value drawn from the input's hash, planted at places the hash picks:
// inside the input's text, next to one another, and across the cut of the
// analysis tail. No planted value may survive in any report layout, nor in a
// message that quotes the text.
#include "commands/explain.h"
#include "fuzz_support.h"
#include "model/mask.h"
#include "model/redact.h"
#include "report/json_report.h"
#include "report/text_report.h"
#include "runner/tail_buffer.h"

namespace {

// {} stands for the secret value, {K} for an access key ID in a credential
// scope and {A} for one anywhere, {40} for a secret access key without a name,
// {T} for a session token, {J} and {G} for a base64url token, {W} for a
// secret wrapped onto a second line and {E} for one with an escaped slash.
constexpr std::string_view kForms[] = {
  "'X-Amz-Security-Token': b'{}'",
  "'Authorization': b'AWS4-HMAC-SHA256 Credential={K}/20261215/us-east-1/s3/aws4_request, "
  "SignedHeaders=host;x-amz-date, Signature={}'",
  "x-amz-security-token:{}\n",
  "botocore.auth - DEBUG - Signature:\n{}\n",
  "?X-Amz-Credential={K}%2F20261215%2Fus-east-1&X-Amz-Security-Token={}&X-Amz-Signature={}",
  "export AWS_SECRET_ACCESS_KEY={}\n",
  "AWS_SESSION_TOKEN=\"{}\" ",
  "export AWS_SECURITY_TOKEN='{}'",
  "aws_secret_access_key = {}\n",
  "aws_session_token = {}\n",
  "<SecretAccessKey>{}</SecretAccessKey><SessionToken>{}</SessionToken>",
  "\"SecretAccessKey\": \"{}\", \"SessionToken\": \"{}\"",
  "{\"Token\": \"{}\"}",
  "\"accessToken\": \"{}\", \"refreshToken\": \"{}\", \"clientSecret\": \"{}\"",
  "Authorization: Bearer {}",
  "Authorization: Basic {}",
  // A shell's trace, Terraform, botocore's repr.
  "+ aws configure set aws_secret_access_key {}\n",
  "secret_key = \"{}\"\n  token = \"{}\"\n",
  "ReadOnlyCredentials(access_key='{A}', secret_key='{}', token='{}')",
  // The AWS CLI's --output text and table, a session token alone on its line.
  "\nCREDENTIALS\t{A}\t2026-12-15T17:14:56+00:00\t{40}\t{T}\n",
  "\n||  SecretAccessKey|  {40}  ||\n||  SessionToken   |  {}  ||\n",
  "\n{T}\n",
  // Key IDs touching other characters.
  "X-Amz-Credential%3D{A}%2F20261215 key_{A} 0{A} \x1B[31m{A}\x1B[0m",
  // Wrapped by the terminal; written with JSON escapes.
  "\naws_secret_access_key = {W}\n",
  "\"SecretAccessKey\": \"{E}\"",
  "WebIdentityToken={}&SAMLAssertion={}&",
  "'x-amz-server-side-encryption-customer-key': b'{}'",
  "\"authorizationToken\": \"{}\", \"IdToken\": \"{}\"",
  "\"access_token\":\"{}\",\"refresh_token\":\"{}\",\"client_secret\":\"{}\"",
  "-----BEGIN RSA PRIVATE KEY-----\n{}\n{}\n-----END RSA PRIVATE KEY-----",
  "\"KeyMaterial\": \"-----BEGIN RSA PRIVATE KEY-----\\n{}\\n-----END RSA PRIVATE KEY-----\"",
  "Authorization: token {}\nAuthorization: ApiKey {}\n",
  "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.{J}",
  "Cookie: session={}; csrftoken={}\n",
  "ghp_{G} github_pat_{G}",
  "https://alice:{J}@git.example.com/",
  // A name right after "Bearer", which once took it for its token.
  "Bearer X-Amz-Security-Token: {}",
};

struct Planted
{
  std::string text;
  std::vector<std::string> values;
};

constexpr std::string_view kBase64 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";

std::string fill(std::string_view form, std::uint64_t& state, std::vector<std::string>& values)
{
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form.substr(i, 2) == "{}") {
      values.push_back("Zq" + fuzz::random_text(state, "abcdefghijklmnopqrstuvwxyz0123456789+/", 22));
      out += values.back();
      ++i;
    } else if (form.substr(i, 3) == "{K}") {
      // Not AKIA or ASIA: only its place in the credential scope gives it away.
      values.push_back("Kq" + fuzz::random_text(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 14));
      out += values.back();
      i += 2;
    } else if (form.substr(i, 3) == "{A}") {
      values.push_back("AKIA" + fuzz::random_text(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 16));
      out += values.back();
      i += 2;
    } else if (form.substr(i, 4) == "{40}") {
      // A secret access key without a name: only its length and place tell.
      values.push_back("Zq" + fuzz::random_text(state, kBase64, 38));
      out += values.back();
      i += 3;
    } else if (form.substr(i, 3) == "{T}") {
      values.push_back("IQoJb3JpZ2luX2Vj" + fuzz::random_text(state, kBase64, 90));
      out += values.back();
      i += 2;
    } else if (form.substr(i, 3) == "{J}" || form.substr(i, 3) == "{G}") {
      values.push_back("Zq" + fuzz::random_text(state, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 36));
      out += values.back();
      i += 2;
    } else if (form.substr(i, 3) == "{W}" || form.substr(i, 3) == "{E}") {
      // Two parts: wrapped onto a second line, or joined by an escaped slash.
      values.push_back("Zq" + fuzz::random_text(state, kBase64, 28));
      values.push_back("Zq" + fuzz::random_text(state, kBase64, 10));
      out += values[values.size() - 2] + (form[i + 1] == 'W' ? "\n" : "\\u002F") + values.back();
      i += 2;
    } else {
      out += form[i];
    }
  }
  return out;
}

void check(std::string_view output, const std::vector<std::string>& values, const char* where)
{
  for (const std::string& value : values) {
    if (const std::size_t at = output.find(value); at != std::string_view::npos) {
      // The value and what stands before it tell which form leaked.
      const std::size_t from = at > 200 ? at - 200 : 0;
      fuzz::fail(where, output.substr(from, at - from + value.size()));
    }
  }
}

void check_reports(const model::Diagnosis& diagnosis, const std::vector<std::string>& values, const char* where)
{
  for (report::Verbosity verbosity : {report::Verbosity::standard, report::Verbosity::verbose}) {
    check(report::render_text_report(diagnosis, verbosity), values, where);
  }
  check(report::render_diagnosis_json(diagnosis), values, where);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint64_t state = fuzz::hash(input);
  std::string text(input);
  std::vector<std::string> values;
  // Every form once, each at a place of the text so far: some land inside
  // another form's surroundings, some next to one another.
  // Forms are planted between the input's bytes or right beside one another,
  // never inside one another: a name broken in two names nothing.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::string_view form : kForms) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::size_t at = (state >> 33) % (text.size() + 1);
    for (const auto& [begin, end] : spans) {
      if (at > begin && at < end) {
        at = end;
      }
    }
    const std::string piece = " " + fill(form, state, values) + " ";
    text.insert(at, piece);
    for (auto& [begin, end] : spans) {
      if (begin >= at) {
        begin += piece.size();
        end += piece.size();
      }
    }
    spans.emplace_back(at, at + piece.size());
  }
  for (const std::string& value : values) {
    if (input.find(value) != std::string_view::npos) {
      return 0; // the input holds a value itself
    }
  }
  check(model::mask_credentials(text), values, "a planted value survived masking");
  model::Diagnosis diagnosis = commands::analyse_saved_error(text);
  check_reports(diagnosis, values, "a planted value reached a report");
  check_reports(model::redact_diagnosis(std::move(diagnosis)), values, "a planted value reached a redacted report");

  // The analysis tail cut anywhere: the cut line is left out.
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  const std::size_t cut = (state >> 33) % (text.size() + 1);
  model::Diagnosis tail = commands::analyse_saved_error(runner::without_cut_line(text.substr(cut)));
  check_reports(tail, values, "a planted value reached a report of the analysis tail");
  return 0;
}
