#pragma once

// The command words of this program's follow-up AWS CLI calls. The answer
// members each call relies on are read by the diagnostics that make the call.

#include <string_view>

namespace aws::aws_cli {

// Every follow-up call asks for one JSON document on standard output.
inline constexpr std::string_view output_option = "--output";
inline constexpr std::string_view json_output = "json";

// Caller identity.
inline constexpr std::string_view sts_service = "sts";
inline constexpr std::string_view get_caller_identity = "get-caller-identity";

// Request authorization details.
inline constexpr std::string_view iam_toolbox_service = "iam-toolbox";
inline constexpr std::string_view get_request_authorization_details = "get-request-authorization-details";
inline constexpr std::string_view authorization_id_option = "--authorization-id";
inline constexpr std::string_view next_token_option = "--next-token";
inline constexpr std::string_view get_request_authorization_policy = "get-request-authorization-policy";
inline constexpr std::string_view policy_uri_option = "--policy-uri";

// Decoding of an encoded authorization message.
inline constexpr std::string_view decode_authorization_message = "decode-authorization-message";
inline constexpr std::string_view encoded_message_option = "--encoded-message";

// IAM policy simulation.
inline constexpr std::string_view iam_service = "iam";
inline constexpr std::string_view simulate_principal_policy = "simulate-principal-policy";
inline constexpr std::string_view policy_source_arn_option = "--policy-source-arn";
inline constexpr std::string_view action_names_option = "--action-names";
inline constexpr std::string_view resource_arns_option = "--resource-arns";
inline constexpr std::string_view policy_input_list_option = "--policy-input-list";
inline constexpr std::string_view max_items_option = "--max-items";
inline constexpr std::string_view simulation_batch_max_items = "1000";

} // namespace aws::aws_cli
