/*
 * Runs the flows that start a Tethra session and, where an app is named, send the user back to it.
 * Entry points hand a coroutine to spawn, which runs it on the executor and keeps its cancellation
 * signal until it ends. The session flows await the start first, then raise a sheet through the
 * root state or open the return URL. When a context capture is due, the return is stored in the
 * root state as a closure, which spawns the opening once it is called. Destroying the object
 * cancels what still runs.
 */
#include "app/navigation/TethraFlows.h"

#include "app/persistence/SharedSettings.h"
#include "platform/desktop/URLOpener.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;

std::shared_ptr<TethraFlows> TethraFlows::create(Dependencies deps) {
  return std::shared_ptr<TethraFlows>(new TethraFlows(std::move(deps)));
}

TethraFlows::TethraFlows(Dependencies deps) : deps_(std::move(deps)) {
  // An empty logger is replaced here, so log() can call it without a check.
  if (!deps_.log) deps_.log = [](std::string, std::string, Level) {};
}

TethraFlows::~TethraFlows() { cancelAll(); }

std::optional<std::string> TethraFlows::returnURL(std::string_view scheme) {
  std::string_view name = scheme;
  if (name.ends_with("://")) name.remove_suffix(3);
  auto bare = platform::bareScheme(name);
  if (!bare || name.find(':') != std::string_view::npos || bare->size() != name.size()) return std::nullopt;
  if (platform::URLOpener::neverOpenedSchemes().contains(*bare)) return std::nullopt;
  return std::string(name) + "://";
}

// The signal owns the slot the coroutine listens on, so the handler holds it until the flow has
// ended. The handler's weak pointer keeps a running flow from extending this object's life by
// itself. The handler also swallows the flow's exception, so a flow that must react to a failure
// has to catch it, as sessionAndReturn does.
void TethraFlows::spawn(asio::awaitable<void> flow) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  running_.push_back(signal);
  auto self = weak_from_this();
  asio::co_spawn(deps_.executor, std::move(flow),
                 asio::bind_cancellation_slot(signal->slot(), [self, signal](std::exception_ptr) {
                   if (auto flows = self.lock()) flows->running_.remove(signal);
                 }));
}

// The signals are moved to a local list first, so a flow that ends and removes itself from
// running_ cannot disturb the loop. Coroutines started by co_spawn react to terminal cancellation
// by default, hence that type.
void TethraFlows::cancelAll() {
  auto running = std::move(running_);
  running_.clear();
  for (auto& signal : running) signal->emit(asio::cancellation_type::terminal);
}

void TethraFlows::log(const std::string& message, Level level, const std::string& category) const {
  deps_.log(message, category, level);
}

// A missing isCapturing counts as not capturing; missing settings mean no sheet.
bool TethraFlows::shouldShowCapture() const {
  bool capturing = deps_.isCapturing && deps_.isCapturing();
  return deps_.settings && deps_.settings->contextCaptureEnabled.get() && !capturing;
}

// The raw scheme serves only the log line for a refused URL. A missing opener also gives false, so
// callers treat it like a failed return.
asio::awaitable<bool> TethraFlows::open(std::optional<std::string> url, std::string scheme) {
  if (!url) {
    log("Return scheme refused: " + scheme, Level::warning);
    co_return false;
  }
  if (!deps_.openURL) co_return false;
  co_return co_await deps_.openURL(*url);
}

// --- A: after a dictation ---

void TethraFlows::startAfterRecording() {
  if (!deps_.settings || !deps_.settings->tethraAutoStart.get() || deps_.session->isSessionActive()) return;
  log("Auto-starting Tethra after recording completed");
  spawn(afterRecording());
}

asio::awaitable<void> TethraFlows::afterRecording() {
  // Held in the coroutine frame, self keeps the object alive across the await; the other session
  // flows do the same.
  auto self = shared_from_this();
  co_await deps_.session->startBackgroundSession();
  log("Tethra session auto-started for future use");
}

// --- B: a request answered in the background ---

void TethraFlows::startBackgroundForRequest(bool isAIProcess, bool isSentencePrediction) {
  spawn(backgroundForRequest(isAIProcess, isSentencePrediction));
}

asio::awaitable<void> TethraFlows::backgroundForRequest(bool isAIProcess, bool isSentencePrediction) {
  auto self = shared_from_this();
  co_await deps_.session->startBackgroundSession();
  // With both flags set, the prediction text wins.
  if (isAIProcess || isSentencePrediction)
    deps_.state.tethraSetupMessage.set(isSentencePrediction ? "Processing predictions..." : "Processing your text...");
  // Its end posts the signal that hides the overlay.
  if (isSentencePrediction) deps_.session->handleSentencePredictionRequest();
}

// --- C: a session for a named app ---

void TethraFlows::startSessionAndReturn(TethraApp app, std::string appName) {
  spawn(sessionAndReturn(std::move(app), std::move(appName)));
}

asio::awaitable<void> TethraFlows::sessionAndReturn(TethraApp app, std::string appName) {
  auto self = shared_from_this();
  const RootState& s = deps_.state;
  auto offerQuickStart = [&s, &app] {
    s.tethraPreselectedApp.set(app);
    s.showTethraQuickStart.set(true);
  };
  std::optional<std::string> scheme;
  std::optional<std::string> failure;
  try {
    scheme = co_await deps_.session->startSession(app);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    log("Failed to auto-start Tethra: " + *failure, Level::error);
    offerQuickStart();
    co_return;
  }
  if (!scheme) {
    log("Tethra started but no URL scheme - showing return button");
    offerQuickStart();
    co_return;
  }
  // A refused scheme does not stop the flow here: url stays empty, the log shows the raw scheme,
  // and open() later returns false, which brings up the quick start.
  auto url = returnURL(*scheme);
  std::string completed = url.value_or(*scheme);
  log("Tethra auto-started, returning to: " + completed);
  if (shouldShowCapture()) {
    log("Showing context capture sheet before returning", Level::info, "ContextCapture");
    // The closure is stored in a box that deps_.state refers to, so a strong pointer would make
    // this object keep itself alive until the box is cleared.
    std::weak_ptr<TethraFlows> weak = self;
    std::string raw = *scheme;
    s.pendingTethraReturn.set([weak, url, raw, completed, appName] {
      auto flows = weak.lock();
      if (!flows) return;
      // Everything the coroutine needs is passed as a parameter, because parameters are copied
      // into its frame. Captures would live in the lambda object, a temporary that is gone once
      // the coroutine resumes after a suspension.
      flows->spawn([](std::shared_ptr<TethraFlows> f, std::optional<std::string> u, std::string r, std::string c,
                      std::string name) -> asio::awaitable<void> {
        bool ok = co_await f->open(u, r);
        if (ok)
          f->log("Successfully returned to " + name + " after context capture");
        else
          f->log("Failed to open " + c + " after context capture", Level::warning);
      }(flows, url, raw, completed, appName));
    });
    s.showContextCaptureSheet.set(true);
    co_return;
  }
  bool ok = co_await open(url, *scheme);
  if (ok) {
    log("Successfully returned to " + appName);
  } else {
    log("Failed to open " + completed + " - showing return button", Level::warning);
    offerQuickStart();
  }
}

// --- D: a recording request ---

void TethraFlows::autoStartFromRecordRequest(std::optional<std::string> bundleId, std::optional<std::string> urlScheme,
                                             std::optional<std::string> appName) {
  spawn(fromRecordRequest(std::move(bundleId), std::move(urlScheme), std::move(appName)));
}

asio::awaitable<void> TethraFlows::fromRecordRequest(std::optional<std::string> bundleId,
                                                     std::optional<std::string> urlScheme,
                                                     std::optional<std::string> appName) {
  auto self = shared_from_this();
  const RootState& s = deps_.state;
  if (!bundleId || !urlScheme || !appName) {
    // No app to return to: the keyboard stays where the user types, and it starts the
    // dictation it asked for as soon as the session is up, so the user presses nothing again.
    log("Tethra auto-start: no source app info (first time setup)", Level::info, "Navigation");
    co_await deps_.session->startBackgroundSession();
    log("Tethra session started - the keyboard starts its dictation");
    co_return;
  }
  log("Tethra auto-start: starting session and returning to " + *appName, Level::info, "Navigation");
  TethraApp app{*bundleId, *appName, urlScheme, std::nullopt};
  bool showCapture = shouldShowCapture();  // before the start changes anything
  std::optional<std::string> failure;
  try {
    // The scheme this returns is ignored; the return uses the one that came with the request,
    // unlike sessionAndReturn.
    co_await deps_.session->startSession(app);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    log("Failed to start Tethra session: " + *failure, Level::error);
    s.showRecording.set(true);
    co_return;
  }
  log("Tethra session started for " + *appName);
  auto url = returnURL(*urlScheme);
  std::string name = *appName, raw = *urlScheme;
  if (showCapture) {
    std::weak_ptr<TethraFlows> weak = self;
    s.pendingTethraReturn.set([weak, url, raw, name] {
      auto flows = weak.lock();
      if (!flows) return;
      flows->spawn([](std::shared_ptr<TethraFlows> f, std::optional<std::string> u, std::string r,
                      std::string n) -> asio::awaitable<void> {
        bool ok = co_await f->open(u, r);
        if (ok)
          f->log("Returned to " + n + " after context capture prompt");
        else
          f->log("Failed to return to " + n, Level::warning);
      }(flows, url, raw, name));
    });
    s.showContextCaptureSheet.set(true);
    co_return;
  }
  // A failed return is only logged here, with no quick start offered, as the session is already
  // up.
  bool ok = co_await open(url, raw);
  if (ok)
    log("Returned to " + name + " - ready for Tethra dictation");
  else
    log("Failed to return to " + name, Level::warning);
}

// --- E: the quick-start sheet's return ---

void TethraFlows::returnToApp(std::optional<std::string> urlScheme) {
  if (!urlScheme) return;
  auto url = returnURL(*urlScheme);
  if (!url) {
    log("Return scheme refused: " + *urlScheme, Level::warning);
    return;
  }
  log("Returning to app via: " + *url);
  // The flow gets copies of the opener and the URL and no pointer to this object, so it does not
  // keep the object alive and is cancelled if the object goes first.
  if (!deps_.openURL) return;
  // Nobody waits for the answer.
  spawn([](OpenURL openURL, std::string u) -> asio::awaitable<void> { co_await openURL(std::move(u)); }(deps_.openURL, *url));
}

}  // namespace orvale
