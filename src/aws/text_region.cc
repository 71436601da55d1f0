/*
 * Looks for a region in the resource's ARN, then in an endpoint host, then in a `region=`
 * parameter, and stops at the first hit. One shared pattern decides what counts as a region in all
 * three.
 */
#include "aws/text_region.h"

#include "util/regex.h"

namespace aws {

namespace {

// us-east-1, us-gov-west-1, cn-north-1, ap-southeast-4.
#define DENISCOPE_REGION "[a-z]{2}(?:-[a-z]+)+-[0-9]{1,2}"

bool is_region(std::string_view word)
{
  static const util::Regex region("^" DENISCOPE_REGION "$");
  return region.find(word).has_value();
}

std::optional<std::string> arn_region(const std::optional<std::string>& arn)
{
  if (!arn || !arn->starts_with("arn:")) {
    return std::nullopt;
  }
  // arn:partition:service:region:…
  std::size_t at = 0;
  // Steps past "arn", the partition and the service. In arn:aws:s3:::bucket the region field is
  // empty, so is_region refuses it and the search goes on in the text.
  for (int field = 0; field < 3; ++field) {
    at = arn->find(':', at);
    if (at == std::string::npos) {
      return std::nullopt;
    }
    ++at;
  }
  const std::size_t end = arn->find(':', at);
  if (end == std::string::npos) {
    return std::nullopt;
  }
  std::string region = arn->substr(at, end - at);
  if (!is_region(region)) {
    return std::nullopt;
  }
  return region;
}

} // namespace

std::optional<std::string> region_named_in(const model::ParsedError& parsed, std::string_view text)
{
  if (std::optional<std::string> region = arn_region(parsed.resource)) {
    return region;
  }
  static const util::Regex endpoint("[./-](" DENISCOPE_REGION ")\\.amazonaws\\.com", {".amazonaws.com"});
  if (std::optional<std::string_view> region = endpoint.capture(text)) {
    return std::string(*region);
  }
  // The closing group refuses a cut-off match: "us-east-123" is not read as us-east-12.
  static const util::Regex details("[?&]region=(" DENISCOPE_REGION ")(?:[^a-z0-9-]|$)", {"region="});
  if (std::optional<std::string_view> region = details.capture(text)) {
    return std::string(*region);
  }
  return std::nullopt;
}

} // namespace aws
