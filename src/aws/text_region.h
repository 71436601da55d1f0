#pragma once

// The AWS region an error text names, for follow-up calls that no command
// line gives a region to.

#include "model/parsed_error.h"

#include <optional>
#include <string>
#include <string_view>

namespace aws {

// The region field of the resource's ARN; else the region of an AWS endpoint
// host in `text` (sts.eu-west-1.amazonaws.com); else the region of the
// console's details URL (…?region=eu-west-1#/authorization-details/…).
// Nothing when none of them names one.
std::optional<std::string> region_named_in(const model::ParsedError& parsed, std::string_view text);

} // namespace aws
