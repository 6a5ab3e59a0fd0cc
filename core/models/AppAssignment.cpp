/*
 * Decides whether an app falls under an assignment, and turns assignments into a summary line,
 * JSON and a hash. Both members are ordered sets, and much here leans on that: duplicates vanish
 * on reading, output comes in a fixed order, and equal assignments hash alike. Nothing changes an
 * assignment here, and the catalogue is reached only through the look-up the caller passes in.
 */
#include "core/models/AppAssignment.h"

#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <vector>

namespace orvale {

const AppAssignment& AppAssignment::empty() {
  // Built on the first call and shared by all callers after that.
  static const AppAssignment none{};
  return none;
}

bool AppAssignment::includes(std::string_view bundleId, const std::map<std::string, AppCategory>& userOverrides,
                             const AppLookup& appLookup) const {
  std::string key(bundleId);
  if (assignedAppIds.contains(key)) return true;
  if (auto it = userOverrides.find(key); it != userOverrides.end()) {
    // The user's choice replaces the default category, even when the answer is no.
    return assignedCategories.contains(it->second);
  }
  // Calling an empty std::function throws, so a caller without a look-up gets a plain no.
  if (!appLookup) return false;
  auto category = appLookup(bundleId);
  return category && assignedCategories.contains(*category);
}

std::string AppAssignment::summary() const {
  std::vector<std::string> parts;
  if (!assignedCategories.empty()) {
    std::vector<std::string> names;
    for (auto c : assignedCategories) names.emplace_back(displayName(c));
    // The set iterates in enum order, which puts messaging before email; sorting by display name
    // gives "Email, Messaging".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    parts.push_back(std::move(joined));
  }
  if (!assignedAppIds.empty()) parts.push_back(std::to_string(assignedAppIds.size()) + " app(s)");
  if (parts.empty()) return "No apps assigned";
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += " + " + parts[i];
  return out;
}

platform::json::Json AppAssignment::toJSON() const {
  return platform::json::ObjectWriter()
      .set("assignedAppIds", std::vector<std::string>(assignedAppIds.begin(), assignedAppIds.end()))
      .set("assignedCategories", std::vector<AppCategory>(assignedCategories.begin(), assignedCategories.end()))
      .take();
}

AppAssignment AppAssignment::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  auto ids = r.required<std::vector<std::string>>("assignedAppIds");
  auto categories = r.required<std::vector<AppCategory>>("assignedCategories");
  // Building sets from the arrays drops repeated entries, so ["a","b","a"] is read as two ids.
  return AppAssignment{{ids.begin(), ids.end()}, {categories.begin(), categories.end()}};
}

}  // namespace orvale

std::size_t std::hash<orvale::AppAssignment>::operator()(const orvale::AppAssignment& a) const noexcept {
  // Sets iterate in sorted order, so equal sets hash alike.
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const auto& id : a.assignedAppIds) mix(std::hash<std::string>{}(id));
  // Marks where the ids end and the categories begin.
  mix(0xA5A5);
  for (auto c : a.assignedCategories) mix(static_cast<std::size_t>(c));
  return h;
}
