#pragma once
// The root view's flows that start a Tethra session without the user's help and send the
// user back to the app they came from: after a dictation, for a request answered in the
// background, for a named app, for a recording request, and the quick-start sheet's return.
// Each runs as its own task on the main loop that its starter does not wait for; a task
// holds the root's state and the services by shared ownership and is cancelled at shutdown.

#include "app/navigation/RootState.h"
#include "app/tethra/TethraSessionControl.h"
#include "core/models/LogEntry.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvale {

class SharedSettings;

class TethraFlows : public std::enable_shared_from_this<TethraFlows> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  using OpenURL = std::function<boost::asio::awaitable<bool>(std::string url)>;

  struct Dependencies {
    RootState state;
    std::shared_ptr<TethraSessionControl> session;  // every start goes through its gate
    SharedSettings* settings = nullptr;
    std::function<bool()> isCapturing;  // the screen-text broadcast runs; never when none
    OpenURL openURL;                    // the system's opener
    Logger log;
    boost::asio::any_io_executor executor;
  };

  static std::shared_ptr<TethraFlows> create(Dependencies deps);
  ~TethraFlows();

  // The URL that returns to an app by its scheme: "notes" and "notes://" give "notes://".
  // Anything more (a path, a query, "notes://open") and the schemes the app never hands on
  // (http, https, file, orvale) give none: such a value may come from any app, and opened as
  // given it could reach any page or file.
  static std::optional<std::string> returnURL(std::string_view scheme);

  void startAfterRecording();
  void startBackgroundForRequest(bool isAIProcess, bool isSentencePrediction);
  void startSessionAndReturn(TethraApp app, std::string appName);
  void autoStartFromRecordRequest(std::optional<std::string> bundleId, std::optional<std::string> urlScheme,
                                  std::optional<std::string> appName);
  void returnToApp(std::optional<std::string> urlScheme);

  // Ends every task still waiting; later starts still run.
  void cancelAll();

  const Dependencies& dependencies() const { return deps_; }

private:
  explicit TethraFlows(Dependencies deps);
  void spawn(boost::asio::awaitable<void> flow);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info,
           const std::string& category = "Tethra") const;
  bool shouldShowCapture() const;
  // Opens `url`; a refused one is an open that failed.
  boost::asio::awaitable<bool> open(std::optional<std::string> url, std::string scheme);

  boost::asio::awaitable<void> afterRecording();
  boost::asio::awaitable<void> backgroundForRequest(bool isAIProcess, bool isSentencePrediction);
  boost::asio::awaitable<void> sessionAndReturn(TethraApp app, std::string appName);
  boost::asio::awaitable<void> fromRecordRequest(std::optional<std::string> bundleId, std::optional<std::string> urlScheme,
                                                 std::optional<std::string> appName);

  Dependencies deps_;
  std::list<std::shared_ptr<boost::asio::cancellation_signal>> running_;
};

}  // namespace orvale
