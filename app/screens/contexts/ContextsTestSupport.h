#pragma once
// A home for the context screens' tests: a real settings store and record store, each on a
// temporary home, the screens table the test fills, and a host over one view.

#include "app/persistence/RecordStoreTestSupport.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/root/RootScreens.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <memory>

namespace orvale::testing {

struct ContextsHome {
  RecordHome records;
  SettingsHome settingsHome;
  std::unique_ptr<SharedSettings> settings;
  RootScreens screens = RootScreens::standard();
  std::unique_ptr<ui::TestHost> host;
  ui::HapticRecorder haptics;

  ContextsHome() {
    records.open();
    auto d = settingsHome.dependencies();
    d.history = &records.manager->historyStore();
    settings = std::make_unique<SharedSettings>(std::move(d));
    settings->setActiveContext(std::nullopt);  // the store starts on a preset; the tests start on none
  }
  ~ContextsHome() {
    host.reset();
    settings.reset();
  }

  ui::TestHost& show(ui::Builder root) {
    host = std::make_unique<ui::TestHost>(std::move(root));
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    host->setEnvironmentObject(std::shared_ptr<RootScreens>(&screens, [](RootScreens*) {}));
    host->showAllRows();
    host->pump();
    return *host;
  }
  template <class V>
    requires requires(const V& v, ui::Context& c) { v.body(c); }
  ui::TestHost& show(V view) {
    return show(ui::Builder([view](ui::Context& c) { return c.view(view); }));
  }

  ConversationContext stored(std::string name, PowerModeColorPreset color = PowerModeColorPreset::blue) {
    auto c = ConversationContext::empty(settingsHome.clock.now());
    c.name = std::move(name);
    c.icon = "\U0001F4BC";
    c.color = color;
    settings->addContext(c);
    return c;
  }
  // The user's own contexts (the store also holds the presets it was seeded with).
  std::vector<std::string> storedNames() const {
    std::vector<std::string> out;
    for (const auto& c : settings->contexts.get())
      if (!c.isPreset) out.push_back(c.name);
    return out;
  }
  ConversationContext storedContext(const platform::UUID& id) const {
    for (const auto& c : settings->contexts.get())
      if (c.id == id) return c;
    throw std::runtime_error("no stored context with that id");
  }
};

// The first node under `root` that matches.
inline std::optional<ui::Node> findIn(const ui::Node& root, const ui::Query& q) {
  if (q.match(root)) return root;
  for (const auto& c : root.children())
    if (auto found = findIn(c, q)) return found;
  return std::nullopt;
}

// Taps the button titled `text` of the presented alert or dialog.
inline bool tapAlertButton(ui::TestHost& host, const std::string& text) {
  auto alert = host.presentedAlert();
  if (!alert) return false;
  auto button = findIn(*alert, ui::byKind(ui::NodeKind::Button) && ui::byText(text));
  if (!button) button = findIn(*alert, ui::Query{"button " + text, [&](const ui::Node& n) {
                                              return n.kind() == ui::NodeKind::Button && n.string(ui::prop::text) == text;
                                            }});
  return button && host.send(*button, ui::Event{});
}

}  // namespace orvale::testing
