#include "permissions/doctor_report.h"

#include "util/sink.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

std::string json_of(const DoctorReport& report)
{
  util::StringSink sink;
  write_doctor_json(report, sink);
  return sink.text();
}

// The goldens hold only plain texts. A detail is outside text: whatever it
// holds, the report stays valid UTF-8 JSON, a byte that is not UTF-8 becoming
// one U+FFFD per broken sequence.
TEST(DoctorJson, EscapesDetailsAndReplacesBytesThatAreNotUtf8)
{
  struct Case
  {
    const char* name;
    std::string detail;
    std::string written;
  };
  // The AWS CLI's message without credentials (awscli 2.9.19), and the
  // default path of the AWS CLI on Windows.
  const Case cases[] = {
      {"quotes", "Unable to locate credentials. You can configure credentials by running \"aws configure\".",
       R"("Unable to locate credentials. You can configure credentials by running \"aws configure\".")"},
      {"backslashes", R"(C:\Program Files\Amazon\AWSCLIV2\aws.exe)",
       R"("C:\\Program Files\\Amazon\\AWSCLIV2\\aws.exe")"},
      {"control characters", "\nline\tone\r\b\f\x01\x1f\x7f", "\"\\nline\\tone\\r\\b\\f\\u0001\\u001f\x7f\""},
      {"UTF-8 kept", "/home/zo\xc3\xab/\xe2\x82\xac/\xf0\x9f\x94\x91",
       "\"/home/zo\xc3\xab/\xe2\x82\xac/\xf0\x9f\x94\x91\""},
      {"stray byte", "a\xffz", "\"a\xef\xbf\xbdz\""},
      {"lone continuation", "a\x80\x80", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"truncated at the end", "a\xe2\x82", "\"a\xef\xbf\xbd\""},
      {"broken by ASCII", "\xe2\x82(", "\"\xef\xbf\xbd(\""},
      {"overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoctorReport report;
    report.credential_detail = c.detail;
    EXPECT_EQ(json_of(report), "{\n"
                               "  \"credentials\": {\n"
                               "    \"available\": false,\n"
                               "    \"detail\": " +
                                   c.written +
                                   "\n"
                                   "  },\n"
                                   "  \"policy_simulation\": {\n"
                                   "    \"available\": false\n"
                                   "  },\n"
                                   "  \"result\": \"not_ready\",\n"
                                   "  \"run_diagnostics\": {\n"
                                   "    \"available\": false\n"
                                   "  },\n"
                                   "  \"schema_version\": 1\n"
                                   "}\n");
  }
}

} // namespace
} // namespace permissions
