#pragma once
// A home for the Power Mode screens' tests: the context screens' home (a real settings store
// and record store on a temporary home, the screens table, haptics, a host over one view) with
// a recording history page and the stored modes read back.

#include "app/screens/contexts/ContextsTestSupport.h"
#include "core/Constants.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace orvale::testing {

// The contexts' home (stores, screens table, haptics, host) with a recording history page.
struct PowerModesHome : ContextsHome {
  // Each history page asked for: the mode it was filtered to.
  std::vector<std::optional<platform::UUID>> historyPages;

  PowerModesHome() {
    settings->powerModes.set({});  // the store starts with the built-in modes; the tests start with none
    screens.filteredHistory = [this](ui::Context&, std::optional<platform::UUID> mode, std::optional<platform::UUID> context, bool bar) {
      historyPages.push_back(mode);
      return ui::VStack({ui::Text(std::string("history ") + (context ? "context" : "") + (bar ? " bar" : ""))})
          .accessibilityIdentifier("recordedHistory");
    };
  }

  PowerMode stored(std::string name, bool archived = false) {
    auto m = PowerMode::make(std::move(name), "Do it");
    m.isArchived = archived;
    settings->addPowerMode(m);
    return m;
  }
  std::vector<std::string> storedNames() const {
    std::vector<std::string> out;
    for (const auto& m : settings->powerModes.get()) out.push_back(m.name);
    return out;
  }
  const PowerMode* storedMode(const platform::UUID& id) const {
    for (const auto& m : settings->powerModes.get())
      if (m.id == id) return &m;
    return nullptr;
  }
  // The modes as the suite holds them on disk.
  nlohmann::json storedJSON() const {
    auto value = settingsHome.suite()->dataForKey(keyString(Constants::Keys::powerModes));
    if (!value) return nlohmann::json::array();
    return nlohmann::json::parse(platform::stringFromBytes(*value));
  }
};

}  // namespace orvale::testing
