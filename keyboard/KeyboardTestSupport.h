#pragma once
// The keyboard in a temporary home for tests: the app group's suite (the keyboard's handle and
// a second one for the test playing the app), the keyboard's registry and a second registry
// playing the app, both over the container's notification centre, a host text field, a
// recording URL opener, the pasteboard and the log lines. The loop and the manual clock are
// the caller's (a TestHost's when views are tested).

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardViewModel.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/Haptics.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvale::keyboard::testing {

struct LogLine {
  std::string message, category;
  LogEntry::LogLevel level;
};

class KeyboardHome {
public:
  KeyboardHome(boost::asio::io_context& loop, platform::ManualClock& clock) : loop(loop), clock(clock) {
    KeyboardHaptics::setContainerPaths(home.paths());
    namespace N = Constants::TethraNotifications;
    for (auto name : {N::startDictation, N::stopDictation, N::startEdit, N::requestSentencePrediction,
                      Constants::AIProcess::startProcess})
      app.observe(std::string(name), [this, n = std::string(name)] { appSaw.push_back(n); });
  }
  ~KeyboardHome() { KeyboardHaptics::setContainerPaths(std::nullopt); }

  boost::asio::io_context& loop;
  platform::ManualClock& clock;
  orvale::testing::TempHome home;
  std::filesystem::path container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  std::shared_ptr<platform::UserDefaults> suite = openSuite();
  std::shared_ptr<platform::UserDefaults> appSuite = openSuite();  // the app's own handle
  DarwinNotificationManager keyboardRegistry{centre()};
  DarwinNotificationManager app{centre()};
  std::vector<std::string> appSaw;  // names the app received, in order
  std::shared_ptr<HostTextField> field = std::make_shared<HostTextField>();
  std::shared_ptr<platform::Pasteboard> pasteboard = std::make_shared<platform::Pasteboard>(container);
  std::vector<std::string> openedURLs;
  bool urlOpensSucceed = true;
  bool withOpener = true;
  bool withSuite = true;
  std::vector<LogLine> logs;
  ui::HapticRecorder haptics;

  KeyboardViewModel::Dependencies dependencies() {
    KeyboardViewModel::Dependencies d;
    d.sharedDefaults = withSuite ? suite : nullptr;
    d.notifications = &keyboardRegistry;
    d.clock = &clock;
    d.executor = loop.get_executor();
    d.log = [this](std::string m, std::string c, LogEntry::LogLevel l) { logs.push_back({std::move(m), std::move(c), l}); };
    if (withOpener)
      d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
        openedURLs.push_back(url);
        co_return urlOpensSucceed;
      };
    d.pasteboard = pasteboard;
    return d;
  }
  // The view model with the host field as its proxy.
  std::shared_ptr<KeyboardViewModel> open() {
    auto vm = KeyboardViewModel::create(dependencies());
    vm->textDocumentProxy = field;
    return vm;
  }

  // ---- the app's side ----
  void appSet(std::string_view key, const platform::PropertyListValue& v) { appSuite->set(v, std::string(key)); }
  template <class T>
  void appSetJSON(std::string_view key, const T& value) {
    appSuite->set(platform::bytesFromString(platform::json::encodeJSONText(value)), std::string(key));
  }
  void appSetRawJSON(std::string_view key, std::string_view json) {
    appSuite->set(platform::bytesFromString(json), std::string(key));
  }
  void appPost(std::string_view name) { app.post(std::string(name)); }
  std::optional<std::string> stored(std::string_view key) const { return appSuite->stringForKey(std::string(key)); }
  // JSON the keyboard stored as data.
  platform::json::Json storedJSON(std::string_view key) const {
    auto data = appSuite->dataForKey(std::string(key));
    return data ? platform::json::parseJSON(std::string(data->begin(), data->end())) : platform::json::Json();
  }
  bool has(std::string_view key) const { return appSuite->contains(std::string(key)); }
  // A running session that started `age` seconds ago.
  void startSession(double age = 5) {
    namespace K = Constants::Keys;
    appSet(K::tethraSessionActive, true);
    appSet(K::tethraSessionStartTime,
           std::chrono::duration<double>(clock.now().time_since_epoch()).count() - age);
  }
  // The app answers a dictation: its keys, then the notification.
  void appAnswers(std::string_view status, std::optional<std::string> text) {
    namespace K = Constants::Keys;
    appSet(K::tethraProcessingStatus, std::string(status));
    if (text) appSet(K::tethraTranscriptionResult, *text);
    appPost(Constants::TethraNotifications::resultReady);
  }

  // ---- waiting ----
  void pump() {
    for (int i = 0; i < 10000; ++i) {
      loop.restart();
      if (loop.poll() == 0) return;
    }
  }
  // Runs the loop until `done` holds (cross-process notifications take real time).
  template <class Pred>
  bool waitFor(Pred done, std::chrono::milliseconds patience = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Lets notifications in flight arrive.
  void settle(std::chrono::milliseconds period = std::chrono::milliseconds(100)) {
    waitFor([] { return false; }, period);
  }
  void advance(double seconds) {
    const auto step = platform::seconds(0.01);
    for (auto left = platform::seconds(seconds); left > platform::Clock::Duration::zero(); left -= step) {
      clock.advance(std::min(step, left));
      pump();
    }
  }

  bool logged(std::string_view text) const {
    for (auto& l : logs)
      if (l.message == text) return true;
    return false;
  }
  bool loggedContaining(std::string_view text) const {
    for (auto& l : logs)
      if (l.message.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> sounds() const {
    std::vector<std::string> out;
    for (auto& e : haptics.events())
      if (e.kind == "systemSound") out.push_back(e.style);
    return out;
  }

private:
  std::shared_ptr<platform::UserDefaults> openSuite() {
    return std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier));
  }
  std::shared_ptr<platform::DarwinNotificationCenter> centre() {
    return std::shared_ptr<platform::DarwinNotificationCenter>(
        platform::DarwinNotificationCenter::forAppGroup(home.paths(), Constants::appGroupIdentifier, loop.get_executor()));
  }
};

}  // namespace orvale::keyboard::testing
