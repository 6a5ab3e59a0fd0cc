/*
 * Builds percent-encoded run URLs, hands them to an opener and, for runs that want output, parks
 * the caller until a callback with the same id comes back. Such a run stores a Pending under a
 * fresh id, starts the open in a detached coroutine and waits on a channel. The signal reaches
 * dispatch, which offers the callback to each live bridge until deliver accepts it. A callback, a
 * refused open and the time-out compete to end a run, and whichever removes the map entry settles
 * it. Nothing is locked, so all of this must run on one loop.
 */
#include "app/powermodes/execution/ShortcutBridge.h"

#include "core/Constants.h"
#include "core/networking/URLEncoding.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/UUID.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using ShortcutKind = ShortcutBridge::ShortcutError::Kind;

namespace {

// Only shortcutNotFound uses the name: "Morning" gives "Shortcut 'Morning' not found". The switch
// has no default, so a compiler can warn when a new kind has no text.
std::string shortcutErrorText(ShortcutKind kind, const std::string& name) {
  switch (kind) {
    case ShortcutKind::shortcutNotFound: return "Shortcut '" + name + "' not found";
    case ShortcutKind::shortcutNameEmpty: return "Shortcut name cannot be empty";
    case ShortcutKind::urlEncodingFailed: return "Failed to encode shortcut URL";
    case ShortcutKind::cannotOpenURL: return "Cannot open Shortcuts app";
    case ShortcutKind::timeout: return "Shortcut execution timed out";
    case ShortcutKind::cancelled: return "Shortcut execution was cancelled";
    case ShortcutKind::resultNotReceived: return "Shortcut result was not received";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// The fallback logger of both the callbacks and the bridge when their maker gives none.
void logToSharedLog(std::string message, std::string category, Level level) {
  SharedLogManager::logDetached(std::move(message), std::move(category), level);
}

// What a URL must be for the opener to take it: no control characters or spaces.
bool isOpenableText(std::string_view url) {
  // The cast matters for UTF-8: byte 0xC3 is 195 unsigned and passes, but as a signed char it is
  // -61 and would count as a control character.
  return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

// The text is built here once, so what() can hand out a pointer without allocating and stay
// noexcept; the pointer is valid as long as the error object.
ShortcutBridge::ShortcutError::ShortcutError(Kind kind, std::string name)
    : kind_(kind), text_(shortcutErrorText(kind, name)) {}

// One waiting run: the callback's outcome arrives on its channel.
struct ShortcutBridge::Pending {
  // With neither field set the run succeeded without output, so the caller gets no text and no
  // exception.
  struct Outcome {
    std::optional<std::string> text;
    std::optional<ShortcutKind> failure;
  };
  using Channel = asio::experimental::channel<void(boost::system::error_code, Outcome)>;
  // Room for one outcome lets resolve succeed before the run has begun to receive; with no buffer,
  // try_send would drop an early answer and the run would wait for its time-out.
  explicit Pending(asio::any_io_executor executor) : reply(std::move(executor), 1) {}
  // Never blocks. Callers take the entry out of pendingCallbacks_ first, so a run is resolved at
  // most once and the single slot is enough.
  void resolve(Outcome outcome) { reply.try_send(boost::system::error_code{}, std::move(outcome)); }
  Channel reply;
};

// ---- The callbacks of a process ----

ShortcutCallbacks::ShortcutCallbacks(Logger log) : log_(log ? std::move(log) : Logger(&logToSharedLog)) {
  // The slot captures a raw this, which holds because the class cannot be copied and connection_,
  // declared last, is destroyed before the members dispatch uses. The signal ignores dispatch's
  // result.
  connection_ = signal_->connect([this](const URLComponents& callback) { dispatch(callback); });
}

// The holder is allocated and never deleted, so no destructor runs at exit while other statics may
// still use it.
std::shared_ptr<ShortcutCallbacks> ShortcutCallbacks::process() {
  static auto* instance = new std::shared_ptr<ShortcutCallbacks>(std::make_shared<ShortcutCallbacks>());  // lives for the process
  return *instance;
}

// The list holds weak pointers and so keeps no bridge alive. Dead ones are swept out here: with
// three listed and two gone, adding another leaves two entries.
void ShortcutCallbacks::add(const std::shared_ptr<ShortcutBridge>& bridge) {
  std::erase_if(bridges_, [](const std::weak_ptr<ShortcutBridge>& b) { return b.expired(); });
  bridges_.push_back(bridge);
}

bool ShortcutCallbacks::dispatch(const URLComponents& callback) {
  auto bridges = bridges_;  // a resumed run may add or drop bridges
  // The locked pointer keeps a bridge alive through its deliver call. The search ends at the first
  // bridge that accepts, which is enough because ids are random per run.
  for (const auto& weak : bridges)
    if (auto bridge = weak.lock(); bridge && bridge->deliver(callback)) return true;
  const auto id = callback.value("id");
  try {
    log_("Shortcut callback dropped: no run waits for id " + (id ? *id : std::string("(none)")), ShortcutBridge::kLogCategory,
         Level::warning);
  } catch (...) {
    // logging never fails the caller
  }
  return false;
}

// ---- The bridge ----

std::shared_ptr<ShortcutBridge> ShortcutBridge::make(Dependencies deps, double timeoutSeconds) {
  // Read before deps is moved from on the next line. The bridge keeps no pointer to its callbacks,
  // so whoever passes their own must hold them for as long as answers are expected.
  auto callbacks = deps.callbacks ? deps.callbacks : ShortcutCallbacks::process();
  auto bridge = std::make_shared<ShortcutBridge>(MadeByMake{}, std::move(deps), timeoutSeconds);
  // Done here and not in the constructor, because a weak pointer can be taken only once a
  // shared_ptr owns the bridge.
  callbacks->add(bridge);
  return bridge;
}

std::shared_ptr<ShortcutBridge> ShortcutBridge::make() { return make(Dependencies{}); }

// The clock is kept by reference and must outlive the bridge. A time-out of NaN or -1 becomes 30
// seconds, while 0 is accepted as given.
ShortcutBridge::ShortcutBridge(MadeByMake, Dependencies deps, double timeoutSeconds)
    : opener_(std::move(deps.opener)),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(deps.log ? std::move(deps.log) : Logger(&logToSharedLog)),
      timeoutSeconds_(std::isfinite(timeoutSeconds) && timeoutSeconds >= 0 ? timeoutSeconds : kDefaultTimeoutSeconds) {
  if (!opener_) {
    platform::URLOpener::Options options;
    options.container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
    options.allowedSchemes = [] { return std::set<std::string>{std::string(kScheme)}; };
    // clock_ is a reference, so this is the address of the caller's or system clock, not of a part
    // of the bridge.
    options.clock = &clock_;
    opener_ = std::make_shared<platform::URLOpener>(platform::MainLoop::executor(), std::move(options));
  }
}

ShortcutBridge::~ShortcutBridge() = default;

// The time-out path logs just before it throws; an exception escaping from here would reach the
// caller in place of the timeout error.
void ShortcutBridge::log(std::string message, Level level) const {
  try {
    log_(std::move(message), kLogCategory, level);
  } catch (...) {
    // logging never fails the caller
  }
}

std::string ShortcutBridge::callbackRunURL(std::string_view name, const std::optional<std::string>& input,
                                           std::string_view callbackId) {
  // The id goes in unencoded, so it must already be URL-safe, as a UUID is.
  const std::string base = std::string(kCallbackPrefix) + std::string(callbackId);
  std::string url = "shortcuts://x-callback-url/run-shortcut?name=" + percentEncode(name);
  // An empty input still sends input=text with an empty text; only an absent one leaves both
  // parameters out.
  if (input) url += "&input=text&text=" + percentEncode(*input);
  // %26 and %3D stay escaped so that the outer URL keeps the whole callback address as one value.
  // Decoded once, the tail becomes &result=[[output]], an item of the callback itself. The
  // bracketed placeholders are left literal for the handler to fill in.
  url += "&x-success=" + base + "%26result%3D[[output]]";
  url += "&x-cancel=" + base + "%26cancelled%3D1";
  url += "&x-error=" + base + "%26error%3D[[errorMessage]]";
  return url;
}

std::string ShortcutBridge::plainRunURL(std::string_view name, const std::optional<std::string>& input) {
  std::string url = "shortcuts://run-shortcut?name=" + percentEncode(name);
  if (input) url += "&input=text&text=" + percentEncode(*input);
  return url;
}

// Ids come in the map's sorted order, not in the order the runs started.
std::vector<std::string> ShortcutBridge::pendingCallbackIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, pending] : pendingCallbacks_) ids.push_back(id);
  return ids;
}

bool ShortcutBridge::deliver(const URLComponents& callback) {
  const auto id = callback.value("id");
  if (!id) return false;
  auto found = pendingCallbacks_.find(*id);
  if (found == pendingCallbacks_.end()) return false;
  // Moved out first, since erasing destroys the map's own pointer.
  auto pending = std::move(found->second);
  pendingCallbacks_.erase(found);  // removed before its caller resumes
  Pending::Outcome outcome;
  const auto has = [&](std::string_view item) {
    return std::any_of(callback.queryItems.begin(), callback.queryItems.end(),
                       [&](const auto& q) { return q.first == item; });
  };
  // The first match wins, so a callback carrying both result and error counts as a result. One
  // with none of the three items still ends the run, with no text and no failure.
  if (has("result")) {
    outcome.text = callback.value("result");
  } else if (has("cancelled")) {
    outcome.failure = ShortcutKind::cancelled;
  } else if (has("error")) {
    outcome.failure = ShortcutKind::resultNotReceived;
  }
  pending->resolve(std::move(outcome));
  return true;
}

asio::awaitable<std::optional<std::string>> ShortcutBridge::runShortcutWithCallback(std::string name,
                                                                                   std::optional<std::string> input) {
  // Lives in the coroutine's frame, so the bridge outlasts a run in progress even when its owner
  // lets go.
  auto self = shared_from_this();
  const std::string id = platform::UUID::random().uuidString();
  const std::string url = callbackRunURL(name, input, id);
  if (!isOpenableText(url)) throw ShortcutError(ShortcutKind::urlEncodingFailed);
  // Asked before anything is stored, so this failure leaves no entry behind.
  if (!co_await opener_->canOpenURL(url)) throw ShortcutError(ShortcutKind::cannotOpenURL);

  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(executor);
  pendingCallbacks_[id] = pending;
  // Stored before the open starts, so a handler answering at once finds its entry. An opener
  // that refuses ends the wait at once: no callback will come.
  asio::co_spawn(
      executor,
      [self, id, url, pending]() -> asio::awaitable<void> {
        bool opened = false;
        try {
          opened = co_await self->opener_->open(url);
        } catch (...) {
          opened = false;
        }
        if (opened) co_return;
        auto found = self->pendingCallbacks_.find(id);
        // While the open was in progress a callback or the time-out may already have removed the
        // entry; the run is then settled and a failed open must not report a second outcome.
        if (found == self->pendingCallbacks_.end() || found->second != pending) co_return;
        self->pendingCallbacks_.erase(found);
        pending->resolve({std::nullopt, ShortcutKind::cannotOpenURL});
      },
      asio::detached);

  // Kept in a local because the coroutine reads pending from the closure, which must exist until
  // the await below ends.
  auto receive = [pending]() -> asio::awaitable<Pending::Outcome> {
    auto [error, outcome] = co_await pending->reply.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error) co_return Pending::Outcome{std::nullopt, ShortcutKind::cancelled};
    co_return outcome;
  };
  // An empty optional means that the time ran out, not that the callback lacked text; that case is
  // an Outcome with empty fields.
  auto outcome = co_await platform::withTimeout(clock_, platform::seconds(timeoutSeconds_), receive());
  if (!outcome) {
    auto found = pendingCallbacks_.find(id);
    // Removing the entry makes a late callback unknown, so dispatch logs and drops it.
    if (found != pendingCallbacks_.end() && found->second == pending) pendingCallbacks_.erase(found);
    // Whole seconds only: 2.5 is logged as 2.
    log("Shortcut run timed out after " + std::to_string(static_cast<long long>(timeoutSeconds_)) + " s", Level::warning);
    throw ShortcutError(ShortcutKind::timeout);
  }
  if (outcome->failure) throw ShortcutError(*outcome->failure);
  co_return outcome->text;
}

// Stores no entry and sets no time-out of its own, so it lasts as long as the opener takes to
// answer.
asio::awaitable<void> ShortcutBridge::runShortcut(std::string name, std::optional<std::string> input) {
  auto self = shared_from_this();
  const std::string url = plainRunURL(name, input);
  if (!isOpenableText(url)) throw ShortcutError(ShortcutKind::urlEncodingFailed);
  if (!co_await opener_->canOpenURL(url)) throw ShortcutError(ShortcutKind::cannotOpenURL);
  // Only a hand-over the opener confirms counts as started.
  if (!co_await opener_->open(url)) throw ShortcutError(ShortcutKind::cannotOpenURL);
}

// The empty-name check is made only here, so a direct call to either run method skips it. Without
// waitForResult the empty return means just that the start was confirmed.
asio::awaitable<std::optional<std::string>> ShortcutBridge::run(std::string name, std::optional<std::string> input,
                                                                bool waitForResult) {
  if (name.empty()) throw ShortcutError(ShortcutKind::shortcutNameEmpty);
  if (waitForResult) co_return co_await runShortcutWithCallback(std::move(name), std::move(input));
  co_await runShortcut(std::move(name), std::move(input));
  co_return std::nullopt;
}

}  // namespace orvale
