#pragma once
// The apps and app categories a conversation context or Power Mode switches on in.

#include "core/models/AppCategory.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvale {

struct AppAssignment {
  std::set<std::string> assignedAppIds;
  std::set<AppCategory> assignedCategories;

  bool operator==(const AppAssignment&) const = default;

  static const AppAssignment& empty();

  bool hasAssignments() const { return !assignedAppIds.empty() || !assignedCategories.empty(); }

  // An app's default category, or none (for example a look-up in the built-in catalogue).
  using AppLookup = std::function<std::optional<AppCategory>(std::string_view bundleId)>;
  // Whether the app falls under this assignment: listed by identifier; else, when the user
  // overrode its category, by that category alone; else by its looked-up default category.
  bool includes(std::string_view bundleId, const std::map<std::string, AppCategory>& userOverrides,
                const AppLookup& appLookup = nullptr) const;

  // "Email, Work & Productivity + 2 app(s)", or "No apps assigned".
  std::string summary() const;

  platform::json::Json toJSON() const;
  static AppAssignment fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::AppAssignment> {
  std::size_t operator()(const orvale::AppAssignment& a) const noexcept;
};
