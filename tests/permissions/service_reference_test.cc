#include "permissions/service_reference.h"

#include "permissions/reference_server.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

using testing::fixture_path;
using testing::read_text_file;

TEST(ServiceReferenceReading, ReadsTheRealDocumentShapeAndIgnoresOtherMembers)
{
  const std::optional<ServiceReference> s3 =
      read_service_reference(read_text_file(fixture_path("site/ok/v1/s3/s3.json")));
  ASSERT_TRUE(s3);
  EXPECT_EQ(s3->Name, "s3");
  ASSERT_EQ(s3->Actions.size(), 6U);
  EXPECT_EQ(s3->Actions[2], (ServiceAction{"GetObject", {{"object"}}}));
  EXPECT_EQ(s3->Actions[3], (ServiceAction{"ListAllMyBuckets", {}})); // no Resources member
  ASSERT_EQ(s3->Resources.size(), 3U);
  EXPECT_EQ(s3->Resources[2], (ServiceResource{"object", {"arn:${Partition}:s3:::${BucketName}/${ObjectName}"}}));

  const auto index = read_service_index(read_text_file(fixture_path("site/ok/v1/service-list.json")));
  ASSERT_TRUE(index);
  ASSERT_FALSE(index->empty());
  EXPECT_EQ(index->front(),
            (ServiceIndexEntry{"a4b", "https://servicereference.us-east-1.amazonaws.com/v1/a4b/a4b.json"}));
}

TEST(ServiceReferenceReading, DocumentRules)
{
  struct Case
  {
    const char* name;
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {"minimal", R"({"Name":"s3","Actions":[]})", true},
      {"no Resources anywhere", R"({"Name":"s3","Actions":[{"Name":"ListAllMyBuckets"}]})", true},
      {"resource without ARNFormats", R"({"Name":"s3","Actions":[],"Resources":[{"Name":"bucket"}]})", true},
      {"unknown members of any type, duplicated inside",
       R"({"Version":"v1.4","Name":"s3","Operations":[{"Name":1},null],"Actions":[{"Name":"A",
        "Annotations":{"Properties":{"IsList":false,"IsList":true}},"SupportedBy":{}}],"ConditionKeys":7})",
       true},
      {"white space after the value", "{\"Name\":\"s3\",\"Actions\":[]} \n\t", true},
      {"Operations of another shape", R"({"Name":"s3","Operations":[{"Name":"A","AuthorizedActions":[{"Name":"B"}]}],
        "Actions":[]})", true},
      {"Operations an object", R"({"Name":"s3","Operations":{"Name":[1]},"Actions":[]})", true},
      {"Operations a number", R"({"Name":"s3","Operations":7,"Actions":[]})", true},
      {"Operations twice", R"({"Name":"s3","Operations":[],"Operations":[],"Actions":[]})", false},
      {"no Actions", R"({"Name":"s3","Resources":[]})", false},
      {"no Name", R"({"Actions":[]})", false},
      {"member names are case-sensitive", R"({"name":"s3","Actions":[]})", false},
      {"Name twice", R"({"Name":"s3","Name":"s3","Actions":[]})", false},
      {"action Resources twice", R"({"Name":"s3","Actions":[{"Name":"A","Resources":[],"Resources":[]}]})", false},
      {"Name a number", R"({"Name":3,"Actions":[]})", false},
      {"Name null", R"({"Name":null,"Actions":[]})", false},
      {"Actions an object", R"({"Name":"s3","Actions":{}})", false},
      {"Resources null", R"({"Name":"s3","Actions":[],"Resources":null})", false},
      {"action a string", R"({"Name":"s3","Actions":["GetObject"]})", false},
      {"action resource without Name", R"({"Name":"s3","Actions":[{"Name":"A","Resources":[{}]}]})", false},
      {"ARN format a number", R"({"Name":"s3","Actions":[],"Resources":[{"Name":"b","ARNFormats":[1]}]})", false},
      {"a second value", R"({"Name":"s3","Actions":[]} {"Name":"s3","Actions":[]})", false},
      {"an array", R"([{"Name":"s3","Actions":[]}])", false},
      {"truncated", R"({"Name":"s3","Actions":[)", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_service_reference(c.text).has_value(), c.readable);
  }
}

TEST(ServiceReferenceReading, OperationsNameTheActionsThatAuthorizeThem)
{
  const std::optional<ServiceReference> s3 =
      read_service_reference(read_text_file(fixture_path("site/ok/v1/s3/s3.json")));
  ASSERT_TRUE(s3);
  EXPECT_EQ(authorized_action(*s3, "ListObjectsV2"), "s3:ListBucket");
  EXPECT_EQ(authorized_action(*s3, "PutObject"), "s3:PutObject");
  EXPECT_EQ(authorized_action(*s3, "NoSuchOperation"), std::nullopt);

  // Of several, the service's own; an operation listed without any gives none.
  const std::optional<ServiceReference> lambda = read_service_reference(
      R"({"Name":"lambda","Actions":[],"Operations":[
           {"Name":"Invoke","AuthorizedActions":[{"Name":"Decrypt","Service":"kms"},
                                                 {"Name":"InvokeFunction","Service":"lambda"}],"SDK":[]},
           {"Name":"ListTags","AuthorizedActions":[]},
           {"Name":"GetAlias","AuthorizedActions":[{"Name":"Decrypt","Service":"kms"}]}]})");
  ASSERT_TRUE(lambda);
  EXPECT_EQ(authorized_action(*lambda, "Invoke"), "lambda:InvokeFunction");
  EXPECT_EQ(authorized_action(*lambda, "ListTags"), std::nullopt);
  EXPECT_EQ(authorized_action(*lambda, "GetAlias"), "kms:Decrypt");

  // A list of another shape is dropped whole; the rest of the document is read.
  const std::optional<ServiceReference> odd = read_service_reference(
      R"({"Name":"x","Operations":[{"Name":"A","AuthorizedActions":[{"Name":"B","Service":"x"}]},{"Name":2}],
          "Actions":[{"Name":"B"}]})");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->Operations.empty());
  EXPECT_EQ(odd->Actions.size(), 1U);
}

TEST(ServiceReferenceReading, IndexRules)
{
  struct Case
  {
    const char* name;
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {"empty list", "[]", true},
      {"extra members", R"([{"service":"s3","url":"u","title":"Amazon S3"}])", true},
      {"no url", R"([{"service":"s3"}])", false},
      {"service twice", R"([{"service":"s3","service":"s4","url":"u"}])", false},
      {"service a number", R"([{"service":3,"url":"u"}])", false},
      {"entry a string", R"(["s3"])", false},
      {"an object", R"({"services":[]})", false},
      {"a second value", "[] []", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_service_index(c.text).has_value(), c.readable);
  }
  EXPECT_EQ(read_service_index(R"([{"url":"u1","service":"S3"},{"service":"s3","url":"u2"}])"),
            (std::vector<ServiceIndexEntry>{{"S3", "u1"}, {"s3", "u2"}}));
}

} // namespace
} // namespace permissions
