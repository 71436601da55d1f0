#include "model/mask.h"
#include "util/text.h"

#include <gtest/gtest.h>

using model::mask_credentials;

TEST(MaskCredentials, MasksEachCredentialForm)
{
  const std::pair<std::string, std::string> cases[] = {
    {"key AKIAIOSFODNN7EXAMPLE used", "key [REDACTED_ACCESS_KEY] used"},
    {"(ASIAY34FZKBOKMUTVV7A)", "([REDACTED_ACCESS_KEY])"},
    {"akiaiosfodnn7example", "akiaiosfodnn7example"},
    // A key ID is a key ID whatever touches its start; a capital or digit
    // after it makes a longer word, no key.
    {"xAKIAIOSFODNN7EXAMPLE", "x[REDACTED_ACCESS_KEY]"},
    {"AKIAIOSFODNN7EXAMPLE1", "AKIAIOSFODNN7EXAMPLE1"},
    {"\xC3\xA9" "AKIAIOSFODNN7EXAMPLE", "\xC3\xA9" "[REDACTED_ACCESS_KEY]"},
    {"AKIAIOSFODNN7EXAMPLEx", "[REDACTED_ACCESS_KEY]x"},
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

// Credentials in the other spellings that shells, Terraform, the AWS CLI's
// layouts, SDKs, identity providers and terminals give them (the sources are
// in tests/fixtures/credentials/README.md). Each went into a report unmasked before.
TEST(MaskCredentials, MasksCredentialsInEveryOtherSpelling)
{
  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  const std::string token = "AQoDYXdzEPT//////////wEXAMPLEtc764bNrC9SAPBSM22wDOk4x4HIZ8j4FZTwdQWLWsKWHGBuFqwAeMic"
                            "RXmxfpSPfIeoIYRqTflfKD8YUuwthAx7mSEI/qkPpKPi/kMcGdQrmGdeehM4IC1NtBmUpp2wUE8phUZampKsburEDy0KPk"
                            "yQDYwT7WZ0wq5VSXDvp75YU9HFvlRd8Tx6q6fE8YQcHNVXAkiY9q6d+xo0rKwT38xVqr7ZD0u0iPPkUL64lIZbqBAz+"
                            "scqKmlzm8FDrypNC9Yjc8fPOLn9FX9KSYvKTr4rvx3iSIlTJabIQwj2ICCR/oLxBA==";
  // A session token of no known start: only its place in the record shows it.
  const std::string other_token(120, 'Q');
  const std::string jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
                          "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  const std::pair<std::string, std::string> cases[] = {
    // A CI log under `set -x`.
    {"+ aws configure set aws_secret_access_key " + secret + "\n+ aws configure set default.aws_session_token " + token,
     "+ aws configure set aws_secret_access_key [REDACTED_CREDENTIAL]\n"
     "+ aws configure set default.aws_session_token [REDACTED_CREDENTIAL]"},
    // Terraform's provider block and botocore's credentials repr.
    {"provider \"aws\" {\n  access_key = \"AKIAIOSFODNN7EXAMPLE\"\n  secret_key = \"" + secret + "\"\n  token = \"" +
       token + "\"\n}",
     "provider \"aws\" {\n  access_key = \"[REDACTED_ACCESS_KEY]\"\n  secret_key = \"[REDACTED_CREDENTIAL]\"\n"
     "  token = \"[REDACTED_CREDENTIAL]\"\n}"},
    {"ReadOnlyCredentials(access_key='AKIAIOSFODNN7EXAMPLE', secret_key='" + secret + "', token='" + token + "')",
     "ReadOnlyCredentials(access_key='[REDACTED_ACCESS_KEY]', secret_key='[REDACTED_CREDENTIAL]', "
     "token='[REDACTED_CREDENTIAL]')"},
    // aws sts assume-role --output text: no names at all.
    {"ASSUMEDROLEUSER\tarn:aws:sts::123456789012:assumed-role/demo/Session\tAROA3XFRBF535PLBIFPI4:Session\n"
     "CREDENTIALS\tASIAIOSFODNN7EXAMPLE\t2026-12-15T17:14:56+00:00\t" + secret + "\t" + other_token + "\n",
     "ASSUMEDROLEUSER\tarn:aws:sts::123456789012:assumed-role/demo/Session\tAROA3XFRBF535PLBIFPI4:Session\n"
     "CREDENTIALS\t[REDACTED_ACCESS_KEY]\t2026-12-15T17:14:56+00:00\t[REDACTED_CREDENTIAL]\t[REDACTED_CREDENTIAL]\n"},
    // ... and --output table.
    {"||  AccessKeyId    |  ASIAIOSFODNN7EXAMPLE   ||\n||  SecretAccessKey|  " + secret + "  ||\n"
     "||  SessionToken   |  " + other_token + "  ||\n",
     "||  AccessKeyId    |  [REDACTED_ACCESS_KEY]   ||\n||  SecretAccessKey|  [REDACTED_CREDENTIAL]  ||\n"
     "||  SessionToken   |  [REDACTED_CREDENTIAL]  ||\n"},
    // A session token alone on its line (--query Credentials.SessionToken).
    {"$ aws sts get-session-token --query Credentials.SessionToken --output text\n" + token + "\n",
     "$ aws sts get-session-token --query Credentials.SessionToken --output text\n[REDACTED_CREDENTIAL]\n"},
    {"FwoGZXIvYXdzEBYaDHhBTEXAMPLEaJwC0y0FC/fZa+uw== IQoJb3JpZ2luX2VjEJr//////////wEaCXVzLWVhc3Qt",
     "[REDACTED_CREDENTIAL] [REDACTED_CREDENTIAL]"},
    // A short word is no token.
    {"IQoJb3JpZ2luX2Vj", "IQoJb3JpZ2luX2Vj"},
    // Key IDs touching other characters: URL-encoded, in a name, after a
    // digit, after a colour code.
    {"X-Amz-Credential%3DAKIAIOSFODNN7EXAMPLE%2F20261215", "X-Amz-Credential%3D[REDACTED_ACCESS_KEY]%2F20261215"},
    {"key_AKIAIOSFODNN7EXAMPLE 0ASIAIOSFODNN7EXAMPLE \x1B[1;31mAKIAIOSFODNN7EXAMPLE\x1B[0m",
     "key_[REDACTED_ACCESS_KEY] 0[REDACTED_ACCESS_KEY] \xEF\xBF\xBD[1;31m[REDACTED_ACCESS_KEY]\xEF\xBF\xBD[0m"},
    // A secret that the terminal wrapped onto the next line, and a token over three.
    {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfi\nCYEXAMPLEKEY\n[profile x]",
     "aws_secret_access_key = [REDACTED_CREDENTIAL]\n[profile x]"},
    {"\"SessionToken\": \"" + token.substr(0, 40) + "\n" + token.substr(40, 58) + "\n" + token.substr(98) + "\",\n",
     "\"SessionToken\": \"[REDACTED_CREDENTIAL]\",\n"},
    // A short line is no wrap: the next line stays.
    {"aws_session_token = abc\nAccessDenied\n", "aws_session_token = [REDACTED_CREDENTIAL]\nAccessDenied\n"},
    // JSON escapes inside a secret.
    {"{\"SecretAccessKey\": \"wJalrXUtnFEMI\\u002FK7MDENG\\/bPxRfiCYEXAMPLEKEY\"}", "{\"SecretAccessKey\": \"[REDACTED_CREDENTIAL]\"}"},
    {"{\"SessionToken\": \"\\u00e9t\\u00e9\", \"x\": 1}", "{\"SessionToken\": \"[REDACTED_CREDENTIAL]\", \"x\": 1}"},
    {"{\"m\": \"a\\\\u002Fb \\u0022q\\u0022\"}", "{\"m\": \"a\\\\u002Fb \\u0022q\\u0022\"}"},
    // Web identity, SAML, SSE-C, ECR, Cognito, OIDC.
    {"Action=AssumeRoleWithWebIdentity&WebIdentityToken=Atza%7CIQEBLjAsAhRFiXuWpUXuRvQ9PZL3GMFcYevydwIUFAHZwXZXX&Version=2011-06-15",
     "Action=AssumeRoleWithWebIdentity&WebIdentityToken=[REDACTED_CREDENTIAL]&Version=2011-06-15"},
    {"Action=AssumeRoleWithSAML&SAMLAssertion=PD94bWwgdmVyc2lvbj0iMS4wIj8%2B&RoleArn=arn",
     "Action=AssumeRoleWithSAML&SAMLAssertion=[REDACTED_CREDENTIAL]&RoleArn=arn"},
    {"'x-amz-server-side-encryption-customer-key': b'MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=', "
     "'x-amz-server-side-encryption-customer-key-MD5': b'ODdhYmM='",
     "'x-amz-server-side-encryption-customer-key': b'[REDACTED_CREDENTIAL]', "
     "'x-amz-server-side-encryption-customer-key-MD5': b'ODdhYmM='"},
    {"{\"authorizationData\": [{\"authorizationToken\": \"QVdTOmV5SndZWGxzYjJGaw==\", \"proxyEndpoint\": \"https://x\"}]}",
     "{\"authorizationData\": [{\"authorizationToken\": \"[REDACTED_CREDENTIAL]\", \"proxyEndpoint\": \"https://x\"}]}"},
    {"{\"AuthenticationResult\": {\"IdToken\": \"abc.def.ghi\", \"AccessToken\": \"jkl\"}}",
     "{\"AuthenticationResult\": {\"IdToken\": \"[REDACTED_CREDENTIAL]\", \"AccessToken\": \"[REDACTED_CREDENTIAL]\"}}"},
    {"{\"access_token\":\"2YotnFZFEjr1zCsicMWpAA\",\"refresh_token\":\"tGzv3JOkF0XG5Qx2TlKWIA\",\"client_secret\":\"s3cr\"}",
     "{\"access_token\":\"[REDACTED_CREDENTIAL]\",\"refresh_token\":\"[REDACTED_CREDENTIAL]\","
     "\"client_secret\":\"[REDACTED_CREDENTIAL]\"}"},
    // Private keys, in PEM and inside ec2 create-key-pair's JSON.
    {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAx\nyz==\n-----END RSA PRIVATE KEY-----\nnext",
     "-----BEGIN RSA PRIVATE KEY-----\n[REDACTED_CREDENTIAL]\n-----END RSA PRIVATE KEY-----\nnext"},
    {"{\"KeyMaterial\": \"-----BEGIN RSA PRIVATE KEY-----\\nMIIEowIBAAKCAQEA\\nxyz\\n-----END RSA PRIVATE KEY-----\", \"KeyName\": \"k\"}",
     "{\"KeyMaterial\": \"-----BEGIN RSA PRIVATE KEY-----\\n[REDACTED_CREDENTIAL]\\n-----END RSA PRIVATE KEY-----\", \"KeyName\": \"k\"}"},
    {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA", "-----BEGIN OPENSSH PRIVATE KEY-----\n[REDACTED_CREDENTIAL]"},
    {"{\"KeyMaterial\": \"AQIDBAUGBwgJ\"}", "{\"KeyMaterial\": \"[REDACTED_CREDENTIAL]\"}"},
    // Other schemes of Authorization, API keys, cookies, GitHub, URLs.
    {"Authorization: token ghp_16C7e42F292c6912E7710c838347Ae178B4a", "Authorization: token [REDACTED_CREDENTIAL]"},
    {"Authorization: token abcdef0123\nAuthorization: ApiKey c2VjcmV0",
     "Authorization: token [REDACTED_CREDENTIAL]\nAuthorization: ApiKey [REDACTED_CREDENTIAL]"},
    {"x-api-key: 0123456789abcdef", "x-api-key: [REDACTED_CREDENTIAL]"},
    {"Cookie: session=abc123; csrftoken=xyz\nSet-Cookie: id=a3fWa; Secure; HttpOnly\nnext",
     "Cookie: [REDACTED_CREDENTIAL]\nSet-Cookie: [REDACTED_CREDENTIAL]\nnext"},
    // A URL's password also when the name before it took its scheme.
    {"X-Amz-Credential= https://alice:s3cr3tPassw0rd@git.example.com/",
     "X-Amz-Credential= [REDACTED_ACCESS_KEY]//alice:[REDACTED_CREDENTIAL]@git.example.com/"},
    // A cookie header with nothing after it does not take the next line's name.
    {"Set-Cookie:  \naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
     "Set-Cookie:  \naws_secret_access_key = [REDACTED_CREDENTIAL]"},
    {"cloning with ghp_16C7e42F292c6912E7710c838347Ae178B4a and "
     "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN",
     "cloning with [REDACTED_CREDENTIAL] and [REDACTED_CREDENTIAL]"},
    {"token " + jwt + " expired", "token [REDACTED_CREDENTIAL] expired"},
    {"fatal: unable to access 'https://alice:p4ss%40word@git.example.com/repo.git/'",
     "fatal: unable to access 'https://alice:[REDACTED_CREDENTIAL]@git.example.com/repo.git/'"},
    {"see https://docs.aws.amazon.com/IAM/ and user@example.com", "see https://docs.aws.amazon.com/IAM/ and user@example.com"},
    // The leak the fuzzer found: "Bearer" took the next name for its token
    // and left that name's value bare.
    {"could not execute Bearer X-Amz-Security-Token: IQoJb3JpZ2luX2VjEXAMPLE: No such file",
     "could not execute Bearer X-Amz-Security-Token: [REDACTED_CREDENTIAL] No such file"},
    {"Bearer SessionToken: zq0thv2x9", "Bearer SessionToken: [REDACTED_CREDENTIAL]"},
    // Found by the fuzzer: the trace's name took the next name's separator for its value.
    {"+ aws configure set  aws_session_token = zq0thv2x9", "+ aws configure set  aws_session_token = [REDACTED_CREDENTIAL]"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(mask_credentials(input), expected);
    // Masking before parsing takes the same values, and masking twice changes nothing more.
    EXPECT_EQ(mask_credentials(model::mask_credential_values(input)), expected);
    EXPECT_EQ(mask_credentials(expected), expected);
  }
}

// A file saved by PowerShell is UTF-16: decoded, its secrets are masked like any other.
TEST(MaskCredentials, DecodesUtf16Text)
{
  const auto utf16 = [](std::string_view ascii, bool big_endian) {
    std::string out;
    for (char c : ascii) {
      out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
  };
  const std::string text = "aws_secret_access_key = wJalr\nd\xC3\xA9j\xC3\xA0";
  std::string with_accents = utf16("aws_secret_access_key = wJalr\nd", false) + "\xE9" + std::string(1, '\0') + "j" +
                             std::string(1, '\0') + "\xE0" + std::string(1, '\0');
  EXPECT_EQ(util::decode_utf16_if_any("\xFF\xFE" + with_accents), text);
  EXPECT_EQ(util::decode_utf16_if_any(with_accents), text);
  EXPECT_EQ(util::decode_utf16_if_any("\xFE\xFF" + utf16("ab", true)), "ab");
  // Cut one byte in, as the tail of a longer capture is.
  EXPECT_EQ(util::decode_utf16_if_any(std::string(1, '\0') + utf16("abc", false)), "abc");
  // A pair of surrogates is one character; one alone is U+FFFD.
  EXPECT_EQ(util::decode_utf16_if_any(std::string("\xFF\xFE\x3D\xD8\x00\xDE\x00\xD8!\0", 10)),
            "\xF0\x9F\x98\x80\xEF\xBF\xBD!");
  EXPECT_EQ(util::decode_utf16_if_any("plain text"), "plain text");
  EXPECT_EQ(util::decode_utf16_if_any(std::string(64, '\0')), std::string(64, '\0'));
}
