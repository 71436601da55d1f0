#include "permissions/action_check.h"

#include "permissions/reference_client.h"
#include "util/text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace permissions {

namespace {

constexpr std::size_t max_suggestions = 3;

// Edits (insertion, deletion, substitution, swap of two neighbours) that turn
// `a` into `b`, or `limit` + 1 when more are needed. Both are lower case.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit)
{
  const std::size_t length_gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (length_gap > limit) {
    return limit + 1;
  }
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> before(width), previous(width), current(width);
  for (std::size_t j = 0; j < width; ++j) {
    previous[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t row_best = current[0];
    for (std::size_t j = 1; j < width; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
      row_best = std::min(row_best, current[j]);
    }
    if (row_best > limit) {
      return limit + 1;
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string missing_action_line(const std::string& action, std::string_view service,
                                const std::vector<std::string>& suggestions)
{
  std::string line = action + " is not an action of " + std::string(service);
  if (suggestions.empty()) {
    return line + ".";
  }
  line += "; did you mean ";
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    if (i > 0) {
      line += i + 1 == suggestions.size() ? " or " : ", ";
    }
    line += std::string(service) + ":" + suggestions[i];
  }
  return line + "?";
}

} // namespace

std::vector<std::string> closest_action_names(std::string_view name, const ServiceReference& reference)
{
  // No action name is this long; a longer text is not compared at all.
  constexpr std::size_t longest_name = 128;
  if (name.empty() || name.size() > longest_name) {
    return {};
  }
  const std::string wanted = util::to_lower_ascii(name);
  // A third of the name may be wrong, and at least two characters.
  const std::size_t limit = std::max<std::size_t>(2, wanted.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const ServiceAction& action : reference.Actions) {
    if (action.Name.size() > longest_name) {
      continue;
    }
    const std::size_t distance = edit_distance(wanted, util::to_lower_ascii(action.Name), limit);
    if (distance <= limit) {
      near.emplace_back(distance, action.Name);
    }
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end(),
                         [](const auto& a, const auto& b) { return a.second == b.second; }),
             near.end());
  // Only the closest: a name one edit away hides those two edits away.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < near.size() && names.size() < max_suggestions && near[i].first == near[0].first; ++i) {
    names.push_back(std::move(near[i].second));
  }
  return names;
}

util::Status check_denied_actions_exist(const std::vector<std::string>& actions,
                                        const std::vector<model::AuthorizationFinding>& findings,
                                        std::chrono::seconds timeout)
{
  // The actions that some finding did not allow, by service.
  std::map<std::string, std::vector<std::string>> denied;
  for (const std::string& action : actions) {
    const std::string lowered = util::to_lower_ascii(action);
    const bool not_allowed = std::any_of(findings.begin(), findings.end(), [&](const model::AuthorizationFinding& f) {
      return f.decision != model::Decision::allowed && f.action && util::to_lower_ascii(*f.action) == lowered;
    });
    if (not_allowed) {
      denied[action.substr(0, action.find(':'))].push_back(action);
    }
  }

  std::string lines;
  for (const auto& [service, names] : denied) {
    const util::Result<ServiceReference> reference = fetch_service_reference(service, timeout);
    if (!reference) {
      if (reference.error() == missing_service_error(service)) {
        for (const std::string& action : names) {
          lines += (lines.empty() ? "" : "\n") + action + " is not an action: " + reference.error();
        }
      }
      continue; // an unreachable reference proves nothing
    }
    for (const std::string& action : names) {
      const std::string_view name = std::string_view(action).substr(action.find(':') + 1);
      const std::string lowered = util::to_lower_ascii(name);
      const bool listed = std::any_of(reference->Actions.begin(), reference->Actions.end(),
                                      [&](const ServiceAction& a) { return util::to_lower_ascii(a.Name) == lowered; });
      if (!listed) {
        lines += (lines.empty() ? "" : "\n") + missing_action_line(action, service, closest_action_names(name, *reference));
      }
    }
  }
  if (!lines.empty()) {
    return util::fail(std::move(lines));
  }
  return util::Done{};
}

} // namespace permissions
