#pragma once

// Answers of `iam simulate-principal-policy` in AWS's own shape, for the fake
// AWS CLI of the command tests.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace permissions::testing {

inline nlohmann::json evaluation_result(const std::string& action, const std::string& resource,
                                        const std::string& decision)
{
  return {{"EvalActionName", action},
          {"EvalResourceName", resource},
          {"EvalDecision", decision},
          {"MatchedStatements", nlohmann::json::array()},
          {"MissingContextValues", nlohmann::json::array()},
          {"OrganizationsDecisionDetail", {{"AllowedByOrganizations", true}}}};
}

// One result per action, all with the same decision.
inline std::string simulation_answer(const std::vector<std::string>& actions, const std::string& resource,
                                     const std::string& decision = "allowed")
{
  nlohmann::json results = nlohmann::json::array();
  for (const std::string& action : actions) {
    results.push_back(evaluation_result(action, resource, decision));
  }
  return nlohmann::json{{"EvaluationResults", results}}.dump(2);
}

inline std::string caller_answer(const std::string& arn)
{
  return nlohmann::json{{"UserId", "AROAEXAMPLEID:alice"}, {"Account", "123456789012"}, {"Arn", arn}}.dump(2);
}

// What the AWS CLI prints when the caller may not simulate.
inline std::string simulation_denied_error(const std::string& caller, const std::string& source)
{
  return "\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy operation: User: " + caller +
         " is not authorized to perform: iam:SimulatePrincipalPolicy on resource: " + source + "\n";
}

} // namespace permissions::testing
