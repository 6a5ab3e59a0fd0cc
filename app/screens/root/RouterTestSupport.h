#pragma once
// The root view's router and flows over a temporary home: detached root state, the settings
// store and the app group's suite, a scriptable session, an opener that records what it is
// asked to open, and the shared log writing to the container's file, read back from there.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/navigation/RootState.h"
#include "app/navigation/TethraFlows.h"
#include "app/tethra/TethraSessionControl.h"
#include "app/navigation/URLSchemeRouter.h"
#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "tests/support/SharedLogRecords.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

namespace orvale::testing {

// A session that counts its starts, can hold them until released, and can fail them.
class StandInSession final : public TethraSessionControl {
public:
  explicit StandInSession(boost::asio::any_io_executor ex) : executor_(std::move(ex)) {}
  bool active = false;
  int backgroundStarts = 0, appStarts = 0, sessionsStarted = 0, ends = 0, predictions = 0;
  std::optional<std::string> failure;  // the start's error text
  bool hold = false;                   // starts wait for release()
  std::vector<TethraApp> apps;

  // hold is cleared first, so a start that comes later does not wait. Cancelling the timers only
  // queues the held starts; they go on when the loop is next polled, not inside this call.
  void release() {
    hold = false;
    for (auto& t : held_) t->cancel();
    held_.clear();
  }
  bool isSessionActive() const override { return active; }
  // Counts the call before waiting, so a held start can already be seen. sessionsStarted rises
  // only when the session goes from inactive to active: two overlapping starts give
  // backgroundStarts 2 and sessionsStarted 1.
  boost::asio::awaitable<void> startBackgroundSession() override {
    ++backgroundStarts;
    co_await wait();
    if (!active) ++sessionsStarted;
    active = true;
  }
  boost::asio::awaitable<std::optional<std::string>> startSession(TethraApp app) override {
    ++appStarts;
    apps.push_back(app);
    co_await wait();
    // Read after the wait, so a test can still set it while the start is held. The throw leaves
    // active and sessionsStarted as they were.
    if (failure) throw std::runtime_error(*failure);
    if (!active) ++sessionsStarted;
    active = true;
    co_return app.urlScheme;
  }
  void endSession() override {
    ++ends;
    active = false;
  }
  void handleSentencePredictionRequest() override { ++predictions; }

private:
  boost::asio::awaitable<void> wait() {
    if (!hold) co_return;
    // Set to the latest time point there is, so in practice only release() ends the wait.
    auto timer = std::make_shared<boost::asio::steady_timer>(executor_, boost::asio::steady_timer::time_point::max());
    // The list and the waiting coroutine share the timer, so clearing the list in release() does
    // not destroy it under the coroutine.
    held_.push_back(timer);
    boost::system::error_code ignored;
    // A cancelled wait ends with an error; redirect_error stores it in ignored, where it would
    // otherwise be thrown out of the start.
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
  boost::asio::any_io_executor executor_;
  std::vector<std::shared_ptr<boost::asio::steady_timer>> held_;
};

struct LoggedLine {
  std::string category;
  LogEntry::LogLevel level;
  std::string message;
  bool operator==(const LoggedLine&) const = default;
  // Lets GoogleTest print a line readably when a comparison fails.
  friend std::ostream& operator<<(std::ostream& os, const LoggedLine& l) {
    return os << l.category << "/" << static_cast<int>(l.level) << ": " << l.message;
  }
};

// Members are initialised in the order they are declared and the later ones use the earlier:
// settings and the log need home, the session and the gate need loop. Keep that order when adding
// one.
struct RouterHome {
  SettingsHome home;
  boost::asio::io_context loop;
  // Polled by the tests: kept from running out of work between polls.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(loop);
  boost::asio::io_context logLoop;
  SharedLogManager log{[this] { return std::optional(container()); }, home.clock, logLoop.get_executor(),
                       [] { return false; }};
  std::unique_ptr<SharedSettings> settings = home.open();
  std::shared_ptr<platform::UserDefaults> keyboard = home.suite();  // the keyboard's handle
  std::shared_ptr<StandInSession> session = std::make_shared<StandInSession>(loop.get_executor());
  std::shared_ptr<SessionStartGate> gate = std::make_shared<SessionStartGate>(session, loop.get_executor());
  RootState state = RootState::detached();
  std::vector<std::string> opened;
  bool openSucceeds = true;
  bool capturing = false;
  int pendingActions = 0, aiProcessRequests = 0;
  std::shared_ptr<TethraFlows> flows;
  URLRouterServices services;

  RouterHome() {
    settings->tethraAutoStart = false;
    TethraFlows::Dependencies d;
    d.state = state;
    // The flows and the router are given the same gate, so both reach the session through it and
    // not directly.
    d.session = gate;
    d.settings = settings.get();
    // Reads the field at each call, so a test can change it after the flows are made.
    d.isCapturing = [this] { return capturing; };
    // The url is a value because a coroutine may outlive a reference it was passed. It is recorded
    // whether or not the opening is to succeed.
    d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return openSucceeds;
    };
    d.log = logger();
    d.executor = loop.get_executor();
    flows = TethraFlows::create(std::move(d));
    services.settings = settings.get();
    services.session = gate;
    services.flows = flows;
    services.appGroup = home.suite();
    services.processPendingAction = [this] { ++pendingActions; };
    services.handleAIProcessURL = [this] { ++aiProcessRequests; };
    services.log = logger();
  }
  ~RouterHome() {
    flows->cancelAll();
    // Gives cancelled work a chance to finish while the members it uses still exist.
    loop.poll();
  }
  std::filesystem::path container() const { return home.home.paths().appGroupContainer(Constants::appGroupIdentifier); }
  // Only queues the write: a line reaches the file once logged() polls logLoop.
  URLRouterServices::Logger logger() {
    return [this](std::string m, std::string c, LogEntry::LogLevel l) {
      boost::asio::co_spawn(logLoop, log.log(std::move(m), std::move(c), l), boost::asio::detached);
    };
  }
  void open(const std::string& url) {
    handleURLScheme(url, state, services);
    loop.poll();
  }
  // Every record of the log file, in order.
  std::vector<LoggedLine> logged() {
    // An io_context that ran out of work stays stopped, and poll() would do nothing without this.
    // The other loop has its guard instead.
    logLoop.restart();
    logLoop.poll();
    std::vector<LoggedLine> out;
    for (const auto& e : sharedLogRecords(container() / std::string(SharedLogManager::logFileName)))
      out.push_back({e.category, e.level, e.message});
    return out;
  }
  // Runs the flows' loop while advancing the manual clock.
  void run(platform::Clock::Duration total, platform::Clock::Duration step = std::chrono::milliseconds(100)) {
    // Moves in whole steps: 250 ms at the default step makes three and advances the clock by 300
    // ms. The first poll lets ready work set its timers before the clock moves, the second runs
    // what has come due. The step must be above zero, or the loop would not end.
    for (platform::Clock::Duration done{}; done < total; done += step) {
      loop.poll();
      home.clock.advance(step);
      loop.poll();
    }
  }
};

// This and the two below build expected lines to compare with logged().
inline LoggedLine info(std::string category, std::string message) {
  return {std::move(category), LogEntry::LogLevel::info, std::move(message)};
}
inline LoggedLine warning(std::string category, std::string message) {
  return {std::move(category), LogEntry::LogLevel::warning, std::move(message)};
}
inline LoggedLine error(std::string category, std::string message) {
  return {std::move(category), LogEntry::LogLevel::error, std::move(message)};
}

}  // namespace orvale::testing
