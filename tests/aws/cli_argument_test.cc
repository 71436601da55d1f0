/*
 * Checks the gate between text taken from a denial and the command line of the AWS CLI. The first
 * test feeds single values of several kinds to the checker and to the option builder, which must
 * agree. The second puts refused values into a parsed error and follows them through evidence
 * collection, where they may leave notes but no calls. The last looks at the command lines that
 * accepted values produce, and at a simulation that one bad resource stops. The latter two rely on
 * the fake's call log to prove what was or was not run.
 */
#include "aws/cli_argument.h"

#include "aws/authorization_details.h"
#include "aws/follow_up.h"
#include "aws/simulation.h"
#include "fake_aws.h"
#include "model/arn.h"

#include <gtest/gtest.h>

using aws::CliValue;
using fake_aws::FakeAws;

namespace {

const std::string option_note = "it begins with \"-\", which the AWS CLI would read as an option.";
const std::string file_note = "which would make the AWS CLI read a local file.";
const std::string url_note = "which would make the AWS CLI fetch a URL.";
const std::string form_note = "it does not have the form that AWS issues.";

} // namespace

// What AWS issues passes as it is; anything else is refused with a note that
// says why and never repeats the value.
TEST(CliValue, PassesWhatAwsIssuesAndRefusesTheRest)
{
  struct Case
  {
    std::string value;
    CliValue kind;
    std::string refusal; // the end of the note; empty: passed
  };
  const Case cases[] = {
      // The start of a real EC2 message (tests/corpus/terraform-old-ec2-encoded.txt).
      {"QXdPNaIegKKNwIX54FPmRmeyDRnNY5FRj5xftd0oRvzujmvMcr3GISKoV5XXyCBUB9f-Ho9lYnxBohCO3d09sewXFUiw9aoB2hPOK",
       CliValue::encoded_message, ""},
      {"_AQoDYXdz+/=", CliValue::encoded_message, ""},
      {"--debug", CliValue::encoded_message, option_note},
      {"-", CliValue::encoded_message, option_note},
      {"file:///etc/passwd", CliValue::encoded_message, file_note},
      {"fileb://~/.aws/credentials", CliValue::encoded_message, file_note},
      {"FILE:///etc/passwd", CliValue::encoded_message, file_note},
      {"https://example.com/x", CliValue::encoded_message, url_note},
      {"http://169.254.169.254/latest/meta-data/", CliValue::encoded_message, url_note},
      {"AQoD YXdz", CliValue::encoded_message, form_note},
      {"", CliValue::encoded_message, form_note},
      {std::string(10241, 'A'), CliValue::encoded_message, form_note},
      {"EXAMPLE+id/1=", CliValue::authorization_id, ""},
      {"EXAMPLEabc123", CliValue::authorization_id, ""},
      {"--endpoint-url=http://127.0.0.1:1", CliValue::authorization_id, option_note},
      {"file://id", CliValue::authorization_id, file_note},
      {"EXAMPLE\n--debug", CliValue::authorization_id, form_note},
      {"arn:aws:s3:::bucket/reports/2026 q3.csv", CliValue::resource_arn, ""},
      {"arn:aws:s3:::bucket/*", CliValue::resource_arn, ""},
      {"arn:aws-cn:s3:::example-reports/2026/q3.csv", CliValue::resource_arn, ""},
      {"arn:aws:ec2:*:123456789012:instance/*", CliValue::resource_arn, ""},
      {"*", CliValue::resource_arn, ""},
      {"-x", CliValue::resource_arn, option_note},
      {"file://arn.txt", CliValue::resource_arn, file_note},
      {"my-example-widget", CliValue::resource_arn, form_note},
      {"arn:aws:s3:::bucket/a\nb", CliValue::resource_arn, form_note},
      {"arn:aws:s3:::bucket/\xE2\x80\xAEgpj.exe", CliValue::resource_arn, form_note},
      {"arn:aws:s3:::", CliValue::resource_arn, form_note},
      {"arn:evil:s3:::bucket", CliValue::resource_arn, form_note},
      {"arn:aws:iam::123456789012:role/service-role/deploy", CliValue::principal_arn, ""},
      {"arn:aws-us-gov:iam::123456789012:user/path/bob@example.com", CliValue::principal_arn, ""},
      {"arn:aws:iam::123456789012:role/a~path!/deploy", CliValue::principal_arn, ""},
      {"arn:aws:iam::123456789012:user/bob --debug", CliValue::principal_arn, form_note},
      {"arn:aws:iam::123456789012:user/b\xC3\xB6"
       "b",
       CliValue::principal_arn, form_note},
      {"arn:aws:iam::12345678901:user/bob", CliValue::principal_arn, form_note},
      {"arn:aws:s3:::bucket", CliValue::principal_arn, form_note},
      {"s3:GetObject", CliValue::action_name, ""},
      {"vpc-lattice:AssociateViaAWSService-EventsAndStates", CliValue::action_name, ""},
      {"--debug:x", CliValue::action_name, option_note},
      {"s3:Get Object", CliValue::action_name, form_note},
      // Access Troubleshooter's own values: opaque, printable, no spaces.
      {"AAMA-EFRSURBSGhqV2Z0T2pkZ3c9PQ", CliValue::next_token, ""},
      {"-token", CliValue::next_token, option_note},
      {"next page", CliValue::next_token, form_note},
      {"inline:b6cf943c21a1966b", CliValue::policy_uri, ""},
      {"arn:aws:iam::aws:policy/AWSDenyAll", CliValue::policy_uri, ""},
      {"https://example.com/policy", CliValue::policy_uri, url_note},
      {"inline:b6cf\n--debug", CliValue::policy_uri, form_note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const util::Result<std::string> checked = aws::checked_cli_value(c.value, c.kind);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked) << checked.error();
      // An accepted value comes back unchanged, and the option builder joins it to its name with
      // an equals sign, so that the two make one argument.
      EXPECT_EQ(*checked, c.value);
      EXPECT_EQ(*aws::cli_option("--name", c.value, c.kind), "--name=" + c.value);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().rfind("Refused to pass the ", 0), 0U) << checked.error();
      // The size test must come first: with an error shorter than the ending, the unsigned
      // subtraction would wrap and compare would throw out_of_range.
      EXPECT_TRUE(checked.error().size() >= c.refusal.size() &&
                  checked.error().compare(checked.error().size() - c.refusal.size(), c.refusal.size(), c.refusal) == 0)
          << checked.error();
      // Very short values prove nothing here: the empty string is found in any text, and "-" is
      // quoted by the option note itself.
      if (c.value.size() > 3) {
        EXPECT_EQ(checked.error().find(c.value), std::string::npos);
      }
      EXPECT_FALSE(aws::cli_option("--name", c.value, c.kind));
    }
  }
}

// The handles a denial carries come from its text; one that would become an
// option of the follow-up call, or make the AWS CLI read a file, is never
// passed, and the next source of evidence is tried.
TEST(CliValue, FollowUpCallsNeverPassARefusedValue)
{
  struct Case
  {
    std::string authorization_id;
    std::string encoded_message;
    std::string resource;
    // Compared in order, which is the order in which the sources are tried: authorization ID,
    // encoded message, resource.
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"--debug",
       "file:///etc/passwd",
       "-x",
       {"Refused to pass the authorization ID to the AWS CLI: " + option_note,
        "Refused to pass the encoded authorization message to the AWS CLI: it begins with \"file://\", " + file_note,
        "Refused to pass the resource ARN to the AWS CLI: " + option_note}},
      {"fileb://id",
       "--encoded-message",
       "https://example.com/arn",
       {"Refused to pass the authorization ID to the AWS CLI: it begins with \"fileb://\", " + file_note,
        "Refused to pass the encoded authorization message to the AWS CLI: " + option_note,
        "Refused to pass the resource ARN to the AWS CLI: it begins with \"https://\", " + url_note}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization_id);
    FakeAws aws;
    // These calls use the same fake as the collector below, so a call by either route would show
    // in its log.
    aws::AwsCliFollowUpCalls calls(aws.context(), 30);
    aws::ParsedError parsed;
    parsed.code = "AccessDenied";
    parsed.message = "denied";
    parsed.action = "s3:GetObject";
    parsed.resource = c.resource;
    parsed.authorization_id = c.authorization_id;
    parsed.encoded_message = c.encoded_message;
    const auto caller = model::parse_principal_arn("arn:aws:sts::123456789012:assumed-role/Admin/alice");
    const aws::Evidence evidence = aws::collect_authorization_evidence(aws.context(), parsed, caller, &calls);
    EXPECT_EQ(evidence.notes, c.notes);
    EXPECT_TRUE(aws.calls().empty());
  }
}

TEST(CliValue, ValuesGoAsOneWordWithTheirOption)
{
  FakeAws aws;
  aws.reply("sts.decode-authorization-message",
            R"({"DecodedMessage": "{\"allowed\":false,\"context\":{\"action\":\"ec2:RunInstances\"}}"})");
  aws.reply("iam.simulate-principal-policy", R"({"EvaluationResults": []})");
  // Base64url may begin with "_", which is no option.
  EXPECT_TRUE(aws::decode_authorization_message(aws.context(), "_AQoDYXdz", 30));
  const aws::CallPacing one_at_a_time;
  // An empty result list counts as a failed simulation, yet the call has been made and appears in
  // the log below.
  EXPECT_FALSE(aws::simulate_principal_policy(aws.context(), "arn:aws:iam::123456789012:user/bob",
                                              {{"arn:aws:s3:::b/k", {"s3:GetObject"}}}, 30, one_at_a_time));
  // The message and the ARNs are joined to their options, but the action name follows as a word of
  // its own, where a leading hyphen would be read as an option.
  EXPECT_EQ(aws.calls(),
            (std::vector<std::string>{
                "sts decode-authorization-message --encoded-message=_AQoDYXdz --output json",
                "iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:user/bob "
                "--action-names s3:GetObject --resource-arns=arn:aws:s3:::b/k --max-items 1000 --output json",
            }));

  // A refused resource fails the whole simulation before any call.
  FakeAws none;
  // The acceptable ARN comes first, so a check made only as each call falls due could let one go
  // out.
  const auto refused = aws::simulate_principal_policy(
    none.context(), "arn:aws:iam::123456789012:user/bob",
    aws::every_action_on_each({"s3:GetObject"}, {"arn:aws:s3:::b/k", "--debug"}), 30, one_at_a_time);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Refused to pass the resource ARN to the AWS CLI: " + option_note);
  EXPECT_TRUE(none.calls().empty());
}
