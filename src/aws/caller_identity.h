#pragma once

// Asks AWS STS, with the credentials of the command being diagnosed, who the
// caller is.

#include "model/diagnosis.h"
#include "runner/aws_cli_context.h"
#include "util/result.h"

#include <cstdint>
#include <string>

namespace aws {

// The identity read from the ARN of the answer; the error is one line that
// callers show as it stands.
// With `failed_output`, a call that exits with a non-zero status leaves its
// standard error there, for the caller to tell the cause.
util::Result<model::CallerIdentity> lookup_caller_identity(const runner::AwsCliContext& context,
                                                           std::uint64_t timeout_seconds,
                                                           std::string* failed_output = nullptr);

} // namespace aws
