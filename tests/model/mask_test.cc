#include "model/mask.h"

#include <gtest/gtest.h>

using model::mask_credentials;

TEST(MaskCredentials, MasksEachCredentialForm)
{
  const std::pair<std::string, std::string> cases[] = {
    {"key AKIAIOSFODNN7EXAMPLE used", "key [REDACTED_ACCESS_KEY] used"},
    {"(ASIAY34FZKBOKMUTVV7A)", "([REDACTED_ACCESS_KEY])"},
    {"akiaiosfodnn7example", "akiaiosfodnn7example"},
    // Word boundaries are Unicode-aware: a letter or digit next to the key keeps it whole.
    {"xAKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE"},
    {"AKIAIOSFODNN7EXAMPLE1", "AKIAIOSFODNN7EXAMPLE1"},
    {"\xC3\xA9" "AKIAIOSFODNN7EXAMPLE", "\xC3\xA9" "AKIAIOSFODNN7EXAMPLE"},
    {"xAKIAIOSFODNN7EXAMPLE AKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE [REDACTED_ACCESS_KEY]"},
    {"Authorization: Bearer eyJhbGciOi.abc-def", "Authorization: Bearer [REDACTED]"},
    {"header bEaReR abc.def/ghi= rest", "header Bearer [REDACTED] rest"},
    {"authorization:abc", "authorization:[REDACTED_CREDENTIAL]"},
    {"Authorization: Basic dXNlcjpwYXNz next", "Authorization: Basic [REDACTED_CREDENTIAL] next"},
    {"no authorization here", "no authorization here"},
    // The value goes, the name stays: the report still says what was there.
    {"aws_secret_access_key = \"wJalrXUtnFEMI/K7MDENG\" next", "aws_secret_access_key = \"[REDACTED_CREDENTIAL]\" next"},
    {"{\"SessionToken\": \"FwoGZXIvYXdzEJr\", \"x\": 1}", "{\"SessionToken\": \"[REDACTED_CREDENTIAL]\", \"x\": 1}"},
    // Case folding reaches beyond ASCII: U+017F LONG S and U+212A KELVIN SIGN.
    {"\xC5\xBF" "ecretacce" "\xC5\xBF" "\xC5\xBF" "\xE2\x84\xAA" "ey=abc", "\xC5\xBF" "ecretacce" "\xC5\xBF" "\xC5\xBF" "\xE2\x84\xAA" "ey=[REDACTED_CREDENTIAL]"},
    {"\xC5\xBF" "ecuritytoken=abc", "\xC5\xBF" "ecuritytoken=[REDACTED_CREDENTIAL]"},
    {"xsessiontoken=abc", "xsessiontoken=abc"},
    // Masking twice changes nothing more.
    {"SessionToken=[REDACTED_CREDENTIAL]", "SessionToken=[REDACTED_CREDENTIAL]"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
  }
}

// The forms that the AWS CLI, botocore's debug log, shells, credential files
// and credential answers really print (tests/model/README.md names the sources).
TEST(MaskCredentials, MasksRealCredentialForms)
{
  const std::pair<std::string, std::string> cases[] = {
    // botocore --debug, the prepared request's headers.
    {"headers={'X-Amz-Date': b'20261215T161456Z', 'X-Amz-Security-Token': b'IQoJb3JpZ2luX2VjEXAMPLETOKENvalue', "
     "'Authorization': b'AWS4-HMAC-SHA256 Credential=ASIAIOSFODNN7EXAMPLE/20261215/us-east-1/s3/aws4_request, "
     "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "
     "Signature=948a879b119916d4d9aaf08f29a6216bd7cb8c0b276ae307ec096e4da9cbc3af'}>",
     "headers={'X-Amz-Date': b'20261215T161456Z', 'X-Amz-Security-Token': b'[REDACTED_CREDENTIAL]', "
     "'Authorization': b'AWS4-HMAC-SHA256 Credential=[REDACTED_ACCESS_KEY]/20261215/us-east-1/s3/aws4_request, "
     "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "
     "Signature=[REDACTED_CREDENTIAL]'}>"},
    // An access key ID that is not AKIA or ASIA still goes when it signs.
    {"Credential=testing/20261215/us-east-1/sts/aws4_request,", "Credential=[REDACTED_ACCESS_KEY]/20261215/us-east-1/sts/aws4_request,"},
    // botocore --debug, the canonical request and the signature.
    {"x-amz-date:20261215T161502Z\nx-amz-security-token:IQoJb3JpZ2luX2VjEXAMPLE\n\n"
     "host;x-amz-content-sha256;x-amz-date;x-amz-security-token\ne3b0c442\n",
     "x-amz-date:20261215T161502Z\nx-amz-security-token:[REDACTED_CREDENTIAL]\n\n"
     "host;x-amz-content-sha256;x-amz-date;x-amz-security-token\ne3b0c442\n"},
    {"botocore.auth - DEBUG - Signature:\nf48b50d7aba5892efb20042bb5a813bb\n2026",
     "botocore.auth - DEBUG - Signature:\n[REDACTED_CREDENTIAL]\n2026"},
    // aws s3 presign.
    {"http://127.0.0.1:33263/bucket/key?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=ASIAIOSFODNN7EXAMPLE%2F20261215%2F"
     "us-east-1%2Fs3%2Faws4_request&X-Amz-Date=20261215T161504Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&"
     "X-Amz-Security-Token=IQoJb3JpZ2luX2VjEXAMPLE%2Fvalue&X-Amz-Signature=4949d62c1f29fcfb",
     "http://127.0.0.1:33263/bucket/key?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=[REDACTED_ACCESS_KEY]%2F20261215%2F"
     "us-east-1%2Fs3%2Faws4_request&X-Amz-Date=20261215T161504Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&"
     "X-Amz-Security-Token=[REDACTED_CREDENTIAL]&X-Amz-Signature=[REDACTED_CREDENTIAL]"},
    {"X-Amz-Credential=testing%2F20261215%2Fus-east-1", "X-Amz-Credential=[REDACTED_ACCESS_KEY]%2F20261215%2Fus-east-1"},
    // Shells and credential files.
    {"export AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n",
     "export AWS_SECRET_ACCESS_KEY=[REDACTED_CREDENTIAL]\n"},
    {"AWS_SESSION_TOKEN=\"IQoJb3JpZ2luX2Vj\" aws s3 ls", "AWS_SESSION_TOKEN=\"[REDACTED_CREDENTIAL]\" aws s3 ls"},
    {"export AWS_SECURITY_TOKEN='FwoGZXIvYXdz'", "export AWS_SECURITY_TOKEN='[REDACTED_CREDENTIAL]'"},
    {"TF_VAR_AWS_SESSION_TOKEN=IQoJ", "TF_VAR_AWS_SESSION_TOKEN=[REDACTED_CREDENTIAL]"},
    {"[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG\n"
     "aws_session_token = IQoJb3JpZ2luX2Vj\n",
     "[default]\naws_access_key_id = [REDACTED_ACCESS_KEY]\naws_secret_access_key = [REDACTED_CREDENTIAL]\n"
     "aws_session_token = [REDACTED_CREDENTIAL]\n"},
    // STS answers in XML (query protocol) and JSON (the AWS CLI's output).
    {"<Credentials><AccessKeyId>ASIAIOSFODNN7EXAMPLE</AccessKeyId><SecretAccessKey>wJalrXUtnFEMI/K7MDENG</SecretAccessKey>"
     "<SessionToken>FwoGZXIvYXdzEJr+/=</SessionToken></Credentials>",
     "<Credentials><AccessKeyId>[REDACTED_ACCESS_KEY]</AccessKeyId><SecretAccessKey>[REDACTED_CREDENTIAL]</SecretAccessKey>"
     "<SessionToken>[REDACTED_CREDENTIAL]</SessionToken></Credentials>"},
    {"\"SecretAccessKey\": \"wJalrXUtnFEMI/K7MDENG\",\n\"SessionToken\": \"IQoJb3JpZ2luX2Vj\"",
     "\"SecretAccessKey\": \"[REDACTED_CREDENTIAL]\",\n\"SessionToken\": \"[REDACTED_CREDENTIAL]\""},
    // credential_process and container credentials.
    {"{\"AccessKeyId\": \"ASIAIOSFODNN7EXAMPLE\", \"Token\": \"IQoJb3JpZ2luX2Vj\", \"Expiration\": \"2026-12-15T17:00:00Z\"}",
     "{\"AccessKeyId\": \"[REDACTED_ACCESS_KEY]\", \"Token\": \"[REDACTED_CREDENTIAL]\", \"Expiration\": \"2026-12-15T17:00:00Z\"}"},
    // The SSO token cache and a registered client.
    {"{\"accessToken\": \"aoaAAAAAGN\", \"refreshToken\": \"aorvJYubGp\", \"clientSecret\": \"eyJraWQiOiJrZXktMTU2\"}",
     "{\"accessToken\": \"[REDACTED_CREDENTIAL]\", \"refreshToken\": \"[REDACTED_CREDENTIAL]\", "
     "\"clientSecret\": \"[REDACTED_CREDENTIAL]\"}"},
    // JSON quoted inside JSON.
    {"{\"message\": \"{\\\"SessionToken\\\": \\\"IQoJb3J\\\"}\"}", "{\"message\": \"{\\\"SessionToken\\\": \\\"[REDACTED_CREDENTIAL]\\\"}\"}"},
    // A name taken for a value still has its own value masked.
    {"AWS_SESSION_TOKEN= 'X-Amz-Security-Token': b'IQoJ'", "AWS_SESSION_TOKEN= '[REDACTED_CREDENTIAL]': b'[REDACTED_CREDENTIAL]'"},
    {"security-token':  Authorization: Basic xyz", "security-token':  [REDACTED_CREDENTIAL] Basic [REDACTED_CREDENTIAL]"},
    // A closing tag names no value: the text after it stays.
    {"<SessionToken>abc</SessionToken> Authorization: Basic xyz", "<SessionToken>[REDACTED_CREDENTIAL]</SessionToken> Authorization: Basic [REDACTED_CREDENTIAL]"},
    // S3's SignatureDoesNotMatch body.
    {"<SignatureProvided>948a879b119916d4</SignatureProvided>", "<SignatureProvided>[REDACTED_CREDENTIAL]</SignatureProvided>"},
    // Prose about credentials is not a credential.
    {"The security token included in the request is invalid.", "The security token included in the request is invalid."},
    {"The request signature we calculated does not match the signature you provided.",
     "The request signature we calculated does not match the signature you provided."},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
  }
}

// A name whose value is a bearer token: the word "Bearer" taken for the value
// would leave the token bare. Texts are masked twice, names before parsing
// and everything at assembly; neither pass may uncover the token.
TEST(MaskCredentials, ANamedValueThatIsABearerTokenGoesWhole)
{
  const std::string token = "MGksE2wUfEAmIO4Nzxb2i8odj81U";
  for (const std::string& text : {"aws_secret_access_key= Bearer " + token + " more",
                                   "SessionToken: bearer\t" + token, "Authorization: Bearer " + token}) {
    SCOPED_TRACE(text);
    const std::string once = mask_credentials(text);
    const std::string twice = mask_credentials(model::mask_credential_values(text));
    EXPECT_EQ(once.find(token), std::string::npos) << once;
    EXPECT_EQ(twice.find(token), std::string::npos) << twice;
  }
  // The word alone is still a value like any other.
  EXPECT_EQ(mask_credentials("aws_secret_access_key=Bearer"), "aws_secret_access_key=[REDACTED_CREDENTIAL]");
}

TEST(MaskCredentials, MasksEncodedAuthorizationMessages)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Encoded authorization failure message: AbC123-_= more text",
     "Encoded authorization failure message: [REDACTED] more text"},
    {"Encoded authorization failure message: a b. Encoded authorization failure message: c",
     "Encoded authorization failure message: [REDACTED] b. Encoded authorization failure message: [REDACTED]"},
    {"x encoded authorization failure message:", "x encoded authorization failure message:[REDACTED]"},
    {"x encoded authorization failure message:  \n", "x encoded authorization failure message:  \n[REDACTED]"},
    {"encoded authorization failure message:\ntoken next", "encoded authorization failure message:\n[REDACTED] next"},
    {"ENCODED AUTHORIZATION FAILURE MESSAGE: token", "ENCODED AUTHORIZATION FAILURE MESSAGE: token"},
    // A credential's name right after the marker does not leave its value bare.
    {"Encoded authorization failure message: 'X-Amz-Security-Token': b'IQoJ'",
     "Encoded authorization failure message: [REDACTED] b'[REDACTED_CREDENTIAL]'"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
  }
}

TEST(MaskCredentials, NeutralisesControlCharactersAndInvalidUtf8)
{
  EXPECT_EQ(mask_credentials("a\rb\x1B[31mc\td\ne"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[31mc\td\ne");
  EXPECT_EQ(mask_credentials(std::string("a\0b\x7F\xC2\x85", 6)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(mask_credentials("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
  // U+201F ends in 9F but is not a control character; U+009F is.
  EXPECT_EQ(mask_credentials("\xE2\x80\x9F\xC2\x9F\x01"), "\xE2\x80\x9F\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(MaskCredentials, StaysFastOnLongAdversarialText)
{
  // Megabytes of near-misses and of names without end finish (no time bound
  // here: a hang would stop the suite; scripts/bench times the whole program).
  const std::string pieces[] = {
    "xAKIAAAAAAAAAAAAAAAAAAAAAA authorization=v ",
    "xsessiontoken=",
    "sessiontoken=",
    "\\\"Token\\\":",
    "Authorization: Basic ",
    "Credential=",
    "aws_session_token = \"",
  };
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    std::string text;
    while (text.size() < (8u << 20)) {
      text += piece;
    }
    const std::string masked = mask_credentials(text);
    EXPECT_EQ(masked.find("authorization=v "), std::string::npos);
  }
  // One name, then a value of megabytes.
  const std::string masked = mask_credentials("SessionToken=" + std::string(8u << 20, 'a'));
  EXPECT_EQ(masked, "SessionToken=[REDACTED_CREDENTIAL]");
}
