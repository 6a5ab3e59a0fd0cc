#pragma once
// A Tethra session manager in a temporary home for tests: the scripted audio input, a manual
// clock, the app group's suite (a second handle, as the keyboard holds), a registry on a loop
// the test runs, and a recorder of what the keyboard and the widget would see.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/WidgetCenter.h"
#include "tests/support/SyntheticAudioInput.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace orvale::testing {

class TethraHome {
public:
  SettingsHome home;
  boost::asio::io_context ctx;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(ctx);
  std::shared_ptr<SyntheticAudioInput> audio = std::make_shared<SyntheticAudioInput>(ctx.get_executor());
  DarwinNotificationManager registry{std::shared_ptr<platform::DarwinNotificationCenter>(
      platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier, ctx.get_executor()))};
  std::shared_ptr<platform::UserDefaults> keyboard = home.suite();
  std::unique_ptr<SharedSettings> settings = home.open();
  bool foreground = true;
  int widgetReloads = 0;
  // Names the keyboard saw, by count (posts of one name in quick succession may arrive as one).
  std::map<std::string, int> seen;

  TethraHome() {
    keyboardCenter_ = platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier,
                                                                     ctx.get_executor());
    namespace N = Constants::TethraNotifications;
    for (auto name : {N::sessionStarted, N::sessionEnded, N::resultReady, N::streamingUpdate})
      keyboardCenter_->addObserver(std::string(name), [this, n = std::string(name)] { ++seen[n]; });
  }

  TethraSessionManager::Dependencies dependencies() {
    TethraSessionManager::Dependencies d;
    d.sharedDefaults = home.suite();
    d.notifications = &registry;
    d.audioSession = audio;
    d.clock = &home.clock;
    d.executor = ctx.get_executor();
    d.isApplicationActive = [this] { return foreground; };
    d.widgetCenter = std::make_shared<platform::WidgetCenter>([this](const std::string& name) {
      if (name == platform::WidgetCenter::reloadNotificationName(TethraSessionManager::kWidgetKind)) ++widgetReloads;
    });
    d.log = home.log.logger();
    d.settings = settings.get();
    d.temporaryFolder = temporaryFolder();
    return d;
  }
  std::shared_ptr<TethraSessionManager> open() { return TethraSessionManager::create(dependencies()); }
  // The keyboard channel over this home, as the parts of a session get it.
  TethraKeyboardChannel keyboardChannel() {
    auto d = dependencies();
    return TethraKeyboardChannel({d.sharedDefaults, d.notifications, d.widgetCenter, d.clock, d.log});
  }

  // Runs the loop for a while so posts reach the keyboard's centre.
  void settle(std::chrono::milliseconds period = std::chrono::milliseconds(150)) { runUntil([] { return false; }, period); }
  // Runs the loop until `done` holds, for up to `limit` (a post reaches the keyboard's centre
  // later on a loaded machine than any fixed wait allows), then settles as above, so a post
  // that should not come has the same time to show as before. Whether it held.
  bool settleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const bool held = runUntil(done, limit);
    settle();
    return held;
  }
  // Advances the clock by `n` whole seconds, one at a time, running the timers due.
  void tick(int n) {
    for (int i = 0; i < n; ++i) {
      ctx.poll();
      home.clock.advance(std::chrono::seconds(1));
      ctx.poll();
    }
  }
  std::string key(std::string_view k) const { return std::string(k); }
  std::filesystem::path temporaryFolder() const { return home.home.path() / "tmp"; }
  // Advances the clock in steps of `step` for `total`, running the timers due.
  void run(platform::Clock::Duration total, platform::Clock::Duration step) {
    for (platform::Clock::Duration done{}; done < total; done += step) {
      ctx.poll();
      home.clock.advance(step);
      ctx.poll();
    }
  }

private:
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ctx.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<platform::DarwinNotificationCenter> keyboardCenter_;
};

}  // namespace orvale::testing
