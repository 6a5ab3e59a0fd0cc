#pragma once
// What the widget's tests share: finding nodes inside one part of a tree, and the widget bundle
// running in a widget host over a temporary data folder, its page in a headless test host.

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/ui/TestHost.h"
#include "platform/widgets/WidgetHost.h"
#include "tests/support/TempHome.h"
#include "widget/OrvaleWidgetBundle.h"
#include "widget/WidgetLiterals.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvale::widget::testing {

// The nodes under `root` (itself included) that match, in tree order.
inline std::vector<ui::Node> within(const ui::Node& root, const ui::Query& q) {
  std::vector<ui::Node> out;
  std::function<void(const ui::Node&)> walk = [&](const ui::Node& n) {
    if (q.match(n)) out.push_back(n);
    for (const auto& c : n.children()) walk(c);
  };
  walk(root);
  return out;
}

struct BundleHost {
  BundleHost() : home(orvale::testing::TempHome::forSockets()), t([this](ui::Context& c) { return host->page(c); }) {
    container = home.paths().appGroupContainer(literals::appGroupIdentifier);
    notifications = platform::DarwinNotificationCenter::forAppGroup(home.paths(), literals::appGroupIdentifier,
                                                                    t.loop().get_executor());
    host = std::make_unique<platform::widgets::WidgetHost>(
        OrvaleWidgetBundle::make(home.paths(), t.clock()),
        platform::widgets::WidgetHost::Options{t.loop().get_executor(), &t.clock(), notifications.get(), container});
    t.runtime().environment().openURL = [this](const std::string& url) {
      if (openURL) return openURL(url);
      opened.push_back(url);
      return true;
    };
    host->start();
  }
  // Runs the loop in real time until `done` holds (other processes' posts arrive through the
  // notification watcher's thread).
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      t.loop().run_for(std::chrono::milliseconds(10));
      t.loop().restart();
    }
    return done();
  }
  // Lets the loop run for a while in real time.
  void idle(std::chrono::milliseconds time) {
    waitFor([] { return false; }, time);
  }
  std::string textOf(const std::string& id) {
    auto n = t.find(ui::byId(id));
    return n ? t.textOf(*n) : std::string("<none>");
  }

  orvale::testing::TempHome home;
  ui::TestHost t;
  std::filesystem::path container;
  std::unique_ptr<platform::DarwinNotificationCenter> notifications;
  std::unique_ptr<platform::widgets::WidgetHost> host;
  std::function<bool(const std::string&)> openURL;  // none: the URLs are only recorded
  std::vector<std::string> opened;
};

}  // namespace orvale::widget::testing
