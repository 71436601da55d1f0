// Figures for scripts/bench-reference: reading a 2 MiB service document of
// the real shape, checking 20 candidate policies against it, and matching ARN
// formats against long resources. Process (CPU) time, best of several runs.

#include "model/diagnosis.h"
#include "permissions/arn_pattern.h"
#include "permissions/policy_check.h"
#include "permissions/service_reference.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

double cpu_ms()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double best_of(int runs, const std::function<void()>& work)
{
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_ms();
    work();
    best = std::min(best, cpu_ms() - start);
  }
  return best;
}

// A service document shaped like the largest real ones (many actions, each
// with condition keys, annotations, resource types and support flags).
std::string service_document(std::size_t target_bytes)
{
  std::string actions;
  std::string operations;
  std::string resources;
  const int types = 120;
  for (int t = 0; t < types; ++t) {
    resources += (t ? "," : "");
    resources += "{\"Name\":\"type-" + std::to_string(t) +
                 "\",\"ARNFormats\":[\"arn:${Partition}:ec2:${Region}:${Account}:type-" + std::to_string(t) +
                 "/${ResourceId}\"],\"ConditionKeys\":[\"aws:ResourceTag/${TagKey}\",\"ec2:Attribute\","
                 "\"ec2:ResourceTag/${TagKey}\",\"ec2:Region\"]}";
  }
  for (int a = 0; actions.size() + operations.size() + resources.size() < target_bytes; ++a) {
    const std::string name = "Action" + std::to_string(a);
    actions += (a ? "," : "");
    actions += "{\"Name\":\"" + name +
               "\",\"ActionConditionKeys\":[\"aws:RequestTag/${TagKey}\",\"aws:TagKeys\",\"ec2:Attribute\","
               "\"ec2:InstanceType\",\"ec2:Region\",\"ec2:ResourceTag/${TagKey}\"],\"Annotations\":{\"Properties\":"
               "{\"IsList\":false,\"IsPermissionManagement\":false,\"IsTaggingOnly\":false,\"IsWrite\":true}},"
               "\"Resources\":[";
    for (int r = 0; r < 6; ++r) {
      actions += (r ? "," : "");
      actions += "{\"Name\":\"type-" + std::to_string((a * 7 + r * 13) % types) + "\"}";
    }
    actions += "],\"SupportedBy\":{\"IAM Access Analyzer Policy Generation\":true,\"IAM Action Last Accessed\":true}}";
    operations += (a ? "," : "");
    operations += "{\"Name\":\"" + name + "\",\"AuthorizedActions\":[{\"Name\":\"" + name +
                  "\",\"Service\":\"ec2\"}],\"SDK\":[{\"Name\":\"ec2\",\"Method\":\"action_" + std::to_string(a) +
                  "\",\"Package\":\"Boto3\"}]}";
  }
  return "{\"Name\":\"ec2\",\"Actions\":[" + actions +
         "],\"ConditionKeys\":[{\"Name\":\"ec2:Region\",\"Types\":[\"String\"]}],\"Operations\":[" + operations +
         "],\"Resources\":[" + resources + "],\"Version\":\"v1.4\"}";
}

std::vector<model::Remediation> candidates()
{
  std::vector<model::Remediation> list;
  for (int i = 0; i < 20; ++i) {
    const std::string action = "ec2:Action" + std::to_string(i * 97);
    // Half match a listed type; the others match none, so every format is tried.
    const std::string resource =
        i % 2 == 0 ? "arn:aws:ec2:us-east-1:123456789012:type-" + std::to_string((i * 97 * 7) % 120) + "/r-1"
                   : "arn:aws:ec2:us-east-1:123456789012:other/r-1";
    list.push_back({action, resource, "guidance", model::CandidatePolicy{"2012-10-17", {{"Allow", action, resource}}},
                    std::nullopt});
  }
  return list;
}

} // namespace

int main()
{
  const std::string text = service_document(2 * 1024 * 1024);
  int failures = 0;

  const double parse = best_of(10, [&] {
    if (!permissions::read_service_reference(text)) {
      ++failures;
    }
  });
  const permissions::ServiceReference document = *permissions::read_service_reference(text);
  const double check = best_of(10, [&] {
    permissions::ReferenceCache cache(
        [&](const std::string&) -> util::Result<permissions::ServiceReference> { return document; });
    std::vector<model::Remediation> list = candidates();
    permissions::check_candidate_policies(list, cache);
  });
  const double both = best_of(10, [&] {
    permissions::ReferenceCache cache([&](const std::string&) -> util::Result<permissions::ServiceReference> {
      return *permissions::read_service_reference(text);
    });
    std::vector<model::Remediation> list = candidates();
    permissions::check_candidate_policies(list, cache);
  });

  std::printf("service document: %zu bytes, %zu actions\n", text.size(), document.Actions.size());
  std::printf("read the document:              %7.2f ms\n", parse);
  std::printf("check 20 candidates (read done): %6.2f ms\n", check);
  std::printf("read and check 20 candidates:   %7.2f ms  (goal: under 30 ms)\n", both);

  const std::string format = "arn:${Partition}:s3:::${BucketName}/${ObjectName}";
  for (std::size_t mib : {1, 2, 4, 8}) {
    const std::string name(mib * 1024 * 1024, 'a');
    const std::string match = "arn:aws:s3:::" + name + "/" + name;
    const std::string miss = "arn:aws:s3:::" + std::string(mib * 1024 * 1024, '/') + " ";
    const double hit = best_of(3, [&] { failures += permissions::arn_format_matches(format, match) ? 0 : 1; });
    const double no = best_of(3, [&] { failures += permissions::arn_format_matches(format, miss) ? 1 : 0; });
    std::printf("ARN format on a %zu MiB resource: %7.2f ms match, %7.2f ms no match\n", mib, hit, no);
  }
  return failures == 0 ? 0 : 1;
}
