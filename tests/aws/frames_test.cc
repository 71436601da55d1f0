// What the frame readers do beyond one error per text: several errors, the
// same error printed twice, debug logs, lines a log or a terminal cut, the
// drawing around a Terraform diagnostic, and inputs built to make a reader
// slow. The error texts are real (tests/corpus and its README).
#include "aws/error_parser.h"
#include "aws/frame_readers.h"
#include "aws/frames.h"
#include "commands/explain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string corpus(const std::string& name)
{
  std::ifstream in(std::string(DENISCOPE_SOURCE_DIR) + "/tests/corpus/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

model::ParsedError parse(const std::string& text)
{
  std::optional<model::ParsedError> parsed = aws::parse_error_text(text);
  EXPECT_TRUE(parsed);
  return parsed.value_or(model::ParsedError{});
}

} // namespace

TEST(Frames, DifferentDenialsAreNotedAndRepeatsCountOnce)
{
  // Two denials, the first also dumped as an object: one more denial.
  const model::ParsedError two = parse(corpus("go-v1-two-denials-400.txt"));
  ASSERT_EQ(two.other_denials.size(), 1u);
  EXPECT_EQ(two.other_denials[0].action, "memorydb:DescribeClusters");
  EXPECT_FALSE(two.other_denials[0].resource);
  EXPECT_EQ(model::other_denials_note(two),
            "The error text holds 1 more denial than the one diagnosed: memorydb:DescribeClusters.");

  // explain carries that note and no other.
  const model::Diagnosis diagnosis = commands::analyse_saved_error(corpus("go-v1-two-denials-400.txt"));
  ASSERT_EQ(diagnosis.notes.size(), 1u);
  EXPECT_EQ(diagnosis.notes[0], *model::other_denials_note(two));

  // One denial printed twice by the same program: a traceback and the final
  // line, a message and its object dump, a PHP message and the XML body.
  for (const char* file : {"botocore-debug-log-greengrass.txt", "js-v2-bracket-dump.txt", "php-sts-assumerole.txt",
                           "php-s3-putobject-pretty.txt", "java-v1-android-transfer.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(parse(corpus(file)).other_denials.empty());
    for (const std::string& note : commands::analyse_saved_error(corpus(file)).notes) {
      EXPECT_FALSE(note.starts_with("The error text holds")) << note;
    }
  }
}

TEST(Frames, MessageIsTheErrorNotWhatSurroundsIt)
{
  struct Case
  {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
    // A debug log: the error line, not the log.
    {"botocore-debug-log-greengrass.txt",
     "User: arn:aws:iam::456012345600:user/Administrator is not authorized to perform: null"},
    // A traceback after the message, a stack, an object dump, Go's status line.
    {"botocore-lambda-error-listobjects.txt", "Access Denied"},
    {"js-v2-unauthorized-dump.txt", "You are not authorized to perform this operation."},
    {"terraform-old-accessdenied.txt", "Access Denied"},
    // .NET's inner exceptions, Java's tail, PHP's response body.
    {"dotnet-ec2-powershell.txt", "You are not authorized to perform this operation."},
    {"java-v2-s3-quarkus.txt", "Access Denied"},
    {"php-s3-putobject-xml.txt", "Access Denied"},
    // Pretty-printed XML: one line.
    {"xml-s3-pretty-explicit-deny.txt",
     "User: arn:aws:iam::638117407428:user/s3 is not authorized to perform: s3:PutObject on resource: "
     "\"arn:aws:s3:::cli-dataflow/prod/0d0c372fad8852fd1687eebf05d094b7b9ca8f7ba05ce14fcbd389809ce733de/"
     "b60624b137eb37976c3a7aae84e0a38e.json\" with an explicit deny in an identity-based policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(parse(corpus(c.file)).message, c.message);
  }
  EXPECT_TRUE(aws::is_debug_log(corpus("botocore-debug-log-greengrass.txt")));
  EXPECT_FALSE(aws::is_debug_log(corpus("botocore-lambda-error-listobjects.txt")));
}

TEST(Frames, JoinsWhatALogOrATerminalCut)
{
  // A terminal cut every line at the same width, in the middle of words and
  // of the encoded message.
  const model::ParsedError wrapped = parse(corpus("terraform-old-ec2-encoded-wrapped.txt"));
  EXPECT_TRUE(wrapped.message.starts_with("You are not authorized to perform this operation. Encoded"));
  ASSERT_TRUE(wrapped.encoded_message);
  EXPECT_TRUE(wrapped.encoded_message->starts_with("y9SN8pDcYUETrkaVexi6nw1Erhzr88Kfc_vC5igSEjdSa0kPB7OUUntqdF-am3-B6XAuWj0chkC64nk"));
  EXPECT_TRUE(wrapped.encoded_message->ends_with("dzP5sdCUJWLHQ25kTwc6e0aWLQ"));
  EXPECT_EQ(wrapped.request_id, "389b6cd3-8f8e-4a13-a098-f6247a69d12b");

  // The same in a Java tail: "Erro\nr Code".
  const model::ParsedError java = parse(corpus("java-v1-s3-forbidden-terminal-wrapped.txt"));
  EXPECT_EQ(java.code, "403");
  EXPECT_EQ(java.request_id, "8SV7S6VZTXYQZQMW");

  // An ARN cut at a line break continues on the next line.
  const model::ParsedError arn =
    parse("An error occurred (AccessDenied) when calling the CreateRole operation: User: "
          "arn:aws:iam::371917449555:user/learn_galaxy is not authorized to perform: iam:CreateRole on resource: "
          "arn:aws:iam::371917449555:role/cloudm\nan2-kube-role\n");
  EXPECT_EQ(arn.resource, "arn:aws:iam::371917449555:role/cloudman2-kube-role");

  // A message a console wrapped at words keeps its line breaks and its facts.
  const model::ParsedError lambda = parse(corpus("lambda-invoke-kms-wrapped.txt"));
  EXPECT_EQ(lambda.action, "kms:Decrypt");
  EXPECT_TRUE(lambda.message.starts_with("Calling the invoke API action failed with this message: Lambda"));
}

TEST(Frames, ReadsTerraformDiagnosticsDrawnWithAGutter)
{
  // Terraform draws its diagnostics with a gutter; CI logs put a prefix before
  // each line. Inside: the real texts of terraform-old-accessdenied.txt and
  // go-v2-sns-invalid-token.txt.
  const model::ParsedError v1 = parse("[terraform]: \xE2\x95\xB7\n"
                                      "[terraform]: \xE2\x94\x82 Error: AccessDenied: Access Denied\n"
                                      "[terraform]: \xE2\x94\x82 \tstatus code: 403, request id: XXXXXXX, host id: XXXXXXXXX\n"
                                      "[terraform]: \xE2\x94\x82 \n"
                                      "[terraform]: \xE2\x95\xB5\n");
  EXPECT_EQ(v1.code, "AccessDenied");
  EXPECT_EQ(v1.message, "Access Denied");
  // The person wrote X over the request ID: it names none.
  EXPECT_FALSE(v1.request_id.has_value());
  EXPECT_EQ(v1.failure_kind, model::FailureKind::authorization);

  const model::ParsedError v2 = parse("\xE2\x95\xB7\n\xE2\x94\x82 Error: operation error SNS: ListTopics, https response "
                                      "error StatusCode: 403, RequestID: 6b444bac-b775-553a-8ed5-120b3a958f7e, api error "
                                      "InvalidClientTokenId: The security token included in the request is invalid.\n"
                                      "\xE2\x94\x82 \n\xE2\x95\xB5\n");
  EXPECT_EQ(v2.code, "InvalidClientTokenId");
  EXPECT_EQ(v2.operation, "ListTopics");
  EXPECT_EQ(v2.request_id, "6b444bac-b775-553a-8ed5-120b3a958f7e");
  EXPECT_EQ(v2.message, "The security token included in the request is invalid.");
}

TEST(Frames, ReadsTheNewerDenialWording)
{
  // AWS's documented wording (AWS-FORMATS): the policy's ARN after the layer,
  // and the authorization details link with its ID.
  const model::ParsedError scp =
    parse("An error occurred (AccessDeniedException) when calling the ListRepositories operation: User: "
          "arn:aws:iam::777788889999:user/JohnDoe is not authorized to perform: codecommit:ListRepositories with an "
          "explicit deny in a service control policy: "
          "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/service_control_policy/p-examplepol");
  EXPECT_EQ(scp.policy_arn,
            "arn:aws:organizations::987654321098:policy/o-a1b2c3d4e5/service_control_policy/p-examplepol");
  EXPECT_EQ(scp.reported_cause, model::DenialCause::service_control_policy);

  const model::ParsedError details = parse(
    "User: arn:aws:iam::123456789012:user/janedoe is not authorized to perform: iam:CreateInstanceProfile on "
    "resource: arn:aws:iam::123456789012:instance-profile/my-instance-profile with an explicit deny in an "
    "identity-based policy: arn:aws:iam::123456789012:policy/ExampleDenyPolicy. Go to "
    "https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/EXAMPLE1234 for "
    "complete details");
  EXPECT_EQ(details.authorization_id, "EXAMPLE1234");
  EXPECT_EQ(details.resource, "arn:aws:iam::123456789012:instance-profile/my-instance-profile");
  EXPECT_EQ(details.policy_arn, "arn:aws:iam::123456789012:policy/ExampleDenyPolicy");
  EXPECT_EQ(details.reported_cause, model::DenialCause::identity_policy_explicit_deny);
  EXPECT_EQ(details.failure_kind, model::FailureKind::authorization);
}

TEST(Frames, ReadHostileInputToTheEnd)
{
  // Each reader's anchor repeated, on one line and on many: every reader must
  // get through the whole text and still find an error in it. What it costs
  // is measured by scripts/bench on 8 MiB of each.
  const char* pieces[] = {
    "An error occurred (", "operation error S: O, api error ", "(Service: ", "Error executing \"",
    "Resource handler returned message: \"", "<Code>x</Code>", "\"code\":\"x\",", "AccessDenied: ",
    "(AWS::S3::Errors::x)", "\xE2\x95\xB7\n\xE2\x94\x82 Error: ",
  };
  for (const char* piece : pieces) {
    SCOPED_TRACE(piece);
    std::string text;
    while (text.size() < (512u << 10)) {
      text += piece;
    }
    EXPECT_TRUE(aws::parse_error_text(text).has_value());
  }
}

TEST(Frames, EveryReaderInTheTableEndsTheMessageBeforeItsFrame)
{
  // One line each frame prints, from tests/corpus and the SDKs' documented shapes.
  const std::map<std::string_view, std::string_view> samples = {
    {"aws-cli", "An error occurred (AccessDenied) when calling the GetObject operation: Access Denied"},
    {"go-v2", "operation error SSM: GetParameter, https response error StatusCode: 400, RequestID: "
              "4c2d1a5e-8f0b-4b7e-9a8e-0a3b2c1d4e5f, api error AccessDeniedException: User is not authorized"},
    {"java", "com.amazonaws.services.s3.model.AmazonS3Exception: Access Denied (Service: Amazon S3; Status Code: "
             "403; Error Code: AccessDenied; Request ID: 6A5C4E3B2A1D0F9E)"},
    {"java-v1-old", "Status Code: 403, AWS Service: Amazon S3, AWS Request ID: 6A5C4E3B2A1D0F9E, AWS Error Code: "
                    "AccessDenied, AWS Error Message: Access Denied"},
    {"code-message", "Error: Deployment failed: Error: Status: 403. Code: AccessDenied, Message: Access Denied"},
    {"error-type-header", "x-amzn-ErrorType: AccessDeniedException:http://internal.amazon.com/coral/com.amazon.coral.service/"},
    {"php", "Error executing \"GetObject\" on \"https://b.s3.amazonaws.com/k\"; AWS HTTP error: Client error: "
            "`GET https://b.s3.amazonaws.com/k` resulted in a `403 Forbidden` response: AccessDenied (client): "
            "Access Denied - <?xml version=\"1.0\"?>"},
    {"stack-event", "Resource handler returned message: \"Access Denied (Service: S3, Status Code: 403, Request ID: "
                    "6A5C4E3B2A1D0F9E)\" (RequestToken: 1b2c, HandlerErrorCode: AccessDenied)"},
    {"xml", "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"},
    {"json", "{\"__type\": \"com.amazon.coral.service#AccessDeniedException\", \"Message\": \"Access Denied\"}"},
    {"class-prefixed", "Aws::S3::Errors::AccessDenied: Access Denied"},
    {"ruby-v1", "Access Denied (AWS::S3::Errors::AccessDenied)"},
    {"object-dump", "  code: 'AccessDenied',"},
  };
  for (const aws::frames::FrameReader& reader : aws::frames::frame_readers()) {
    SCOPED_TRACE(reader.name);
    const auto sample = samples.find(reader.name);
    ASSERT_NE(sample, samples.end()) << "a reader without a sample line here";
    EXPECT_TRUE(aws::frames::ends_message(sample->second));
    EXPECT_GT(reader.budget, 0u);
    // The reader reads its own line, at its rank.
    std::vector<aws::frames::Candidate> found;
    aws::frames::Sink sink(found, reader.rank, reader.budget);
    reader.read(sample->second, sink);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().rank, reader.rank);
    EXPECT_TRUE(found.front().code.starts_with("AccessDenied")) << found.front().code;
    // A message that runs on to the frame's line stops before it.
    const std::string text =
      "AccessDenied: User: arn:aws:iam::123456789012:user/alice is not authorized\n" + std::string(sample->second);
    const std::vector<aws::Frame> frames = aws::find_frames(text);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(aws::message_of(frames.front(), text), "User: arn:aws:iam::123456789012:user/alice is not authorized");
  }
}

TEST(Frames, EachReaderHasABudgetOfItsOwn)
{
  // Thousands of AWS CLI frames before a Go SDK v2 denial: the Go reader still reads it.
  std::string text;
  for (int i = 0; i < 20001; ++i) {
    text += "An error occurred (Throttling) when calling the ListRoles operation: Rate exceeded\n";
  }
  text += "operation error STS: AssumeRole, https response error StatusCode: 403, RequestID: "
          "4c2d1a5e-8f0b-4b7e-9a8e-0a3b2c1d4e5f, api error AccessDenied: User: "
          "arn:aws:iam::123456789012:user/alice is not authorized to perform: sts:AssumeRole on resource: "
          "arn:aws:iam::123456789012:role/deploy\n";
  const std::vector<aws::Frame> frames = aws::find_frames(text);
  const auto go =
    std::find_if(frames.begin(), frames.end(), [](const aws::Frame& f) { return f.operation == "AssumeRole"; });
  ASSERT_NE(go, frames.end());
  EXPECT_EQ(go->code, "AccessDenied");
  EXPECT_EQ(go->service, "STS");
}

TEST(Frames, AMessageEndsBeforeAPromptALogRecordOrAFrame)
{
  const std::string error = "An error occurred (AccessDenied) when calling the AssumeRole operation: User: "
                            "arn:aws:iam::123456789012:user/alice is not authorized to perform: sts:AssumeRole on "
                            "resource: arn:aws:iam::123456789012:role/Deploy";
  const char* next_lines[] = {
    "$ aws sts assume-role --role-arn arn:aws:iam::123456789012:role/Other --role-session-name s",
    "# aws sts get-caller-identity",
    "alice@build-01:~/deploy$ aws sts get-caller-identity",
    "PS C:\\Users\\alice> aws sts get-caller-identity",
    "2026-12-31 18:05:39,094 - MainThread - botocore.hooks - DEBUG - Event needs-retry.sts.AssumeRole",
    "ERROR:root:the request failed",
    "WARNING: retrying",
    "An error occurred (AccessDenied) when calling the GetObject operation: Access Denied",
  };
  for (const char* next : next_lines) {
    SCOPED_TRACE(next);
    const std::string text = error + "\n" + next + "\n";
    const std::vector<aws::Frame> frames = aws::find_frames(text);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(aws::message_of(frames.front(), text), error.substr(error.find("User: ")));
  }
}

TEST(Frames, APrincipalWithARedactedAccountIsKeptAsStatedAndNotUsed)
{
  // php-sts-assumerole.txt types the account short; dotnet-smtp-ses-aggregate.txt writes "xxxx".
  for (const char* file : {"php-sts-assumerole.txt", "dotnet-smtp-ses-aggregate.txt"}) {
    SCOPED_TRACE(file);
    const model::Diagnosis diagnosis = commands::analyse_saved_error(corpus(file));
    ASSERT_TRUE(diagnosis.identity);
    EXPECT_TRUE(diagnosis.identity->arn.starts_with("arn:aws:"));
    EXPECT_TRUE(diagnosis.identity->account_id.empty());
    ASSERT_FALSE(diagnosis.notes.empty());
    EXPECT_NE(diagnosis.notes.back().find("is not used for AWS calls"), std::string::npos);
  }
}

TEST(Frames, ACloudTrailEventNamesItsIssuerItsEndpointAndItsOtherDenials)
{
  // The userIdentity of AWS's documented S3 Express record (s3-express-log-files in the S3
  // user guide) and the endpoint ID of the AWS CLI's documented create-vpc-endpoint output,
  // on the denial of cloudtrail-s3-listobjects-record.json.
  const std::string event = R"({"userIdentity": {"type": "AssumedRole",
      "arn": "arn:aws:sts::111122223333:assumed-role/RoleToBeAssumed/MySessionName", "accountId": "111122223333",
      "sessionContext": {"sessionIssuer": {"type": "Role", "arn": "arn:aws:iam::111122223333:role/RoleToBeAssumed"}}},
    "eventSource": "s3.amazonaws.com", "eventName": "HeadObject", "awsRegion": "us-east-1",
    "errorCode": "AccessDenied", "errorMessage": "Access Denied", "vpcEndpointId": "vpce-3ecf2a57",
    "requestID": "8506bebb-9eca-4771-9336-953ba378efb1"})";
  const model::Diagnosis diagnosis = commands::analyse_saved_error(event);
  ASSERT_EQ(diagnosis.authorization.size(), 1u);
  EXPECT_EQ(diagnosis.authorization[0].action, "s3:GetObject");
  ASSERT_TRUE(diagnosis.identity);
  EXPECT_EQ(diagnosis.identity->role_name, "RoleToBeAssumed");
  ASSERT_TRUE(diagnosis.error);
  EXPECT_EQ(diagnosis.error->request_id, "8506bebb-9eca-4771-9336-953ba378efb1");
  const auto has_note = [&](std::string_view part) {
    return std::any_of(diagnosis.notes.begin(), diagnosis.notes.end(),
                       [&](const std::string& note) { return note.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has_note("arn:aws:iam::111122223333:role/RoleToBeAssumed"));
  EXPECT_TRUE(has_note("VPC endpoint vpce-3ecf2a57"));

  // Several events: the denied ones, the first in full.
  const model::ParsedError two = parse(corpus("cloudtrail-records-two-denials.json"));
  ASSERT_EQ(two.other_denials.size(), 1u);
  EXPECT_EQ(two.other_denials[0].action, "s3:ListBucket");
}

TEST(Frames, JoinsACutTokenButNotTwoWordsAtABreak)
{
  // cfn-cdk-bootstrap-events.txt's denial as Terraform draws it, wrapped at words: the break
  // after the role's ARN was a space.
  const model::ParsedError words =
    parse("\xE2\x95\xB7\n\xE2\x94\x82 Error: AccessDenied: User: arn:aws:iam::341538367464:user/matt\n"
          "\xE2\x94\x82 is not authorized to perform: iam:GetRole on resource: role "
          "cdk-hnb659fds-file-publishing-role-341538367464-eu-west-2 because no identity-based policy allows the "
          "iam:GetRole action\n"
          "\xE2\x94\x82 \n\xE2\x95\xB5\n");
  EXPECT_EQ(words.principal_arn, "arn:aws:iam::341538367464:user/matt");
  EXPECT_EQ(words.action, "iam:GetRole");
  EXPECT_NE(words.message.find("matt\nis not authorized"), std::string::npos) << words.message;

  // The same with its action cut by the wrap: the pieces are joined.
  const model::ParsedError cut =
    parse("AccessDenied: User: arn:aws:iam::341538367464:user/matt is not authorized to perform: ia\nm:GetRole on "
          "resource: role cdk-hnb659fds-file-publishing-role-341538367464-eu-west-2 because no identity-based policy "
          "allows the iam:GetRole action\n");
  EXPECT_EQ(cut.action, "iam:GetRole");
  EXPECT_EQ(cut.reported_cause, model::DenialCause::missing_identity_allow);
}

TEST(Frames, AResourceNamedWithoutAnArnIsKeptButNeverPutInAPolicy)
{
  // IAM names the role, Secrets Manager the secret: as stated, with no candidate policy for them.
  for (const char* file : {"cfn-cdk-bootstrap-events.txt", "js-secretsmanager-resource-name.txt"}) {
    SCOPED_TRACE(file);
    const model::Diagnosis diagnosis = commands::analyse_saved_error(corpus(file));
    ASSERT_FALSE(diagnosis.authorization.empty());
    ASSERT_TRUE(diagnosis.authorization[0].resource);
    EXPECT_FALSE(diagnosis.authorization[0].resource->starts_with("arn:"));
    for (const model::Remediation& remediation : diagnosis.remediation) {
      EXPECT_FALSE(remediation.candidate_policy);
    }
  }
}
