/*
 * Runs a live transcription session over a WebSocket, leaving the wire format to virtual hooks
 * such as makeRequest, handleText and encodeAudio. connect opens a session through openSession;
 * socket events then come back through eventsFor, and a lost connection starts reconnect, which
 * uses openSession again with the stored options. Session state sits in Shared, which coroutines
 * and posted work keep alive or watch weakly, so they can outlast the service and must test owner
 * and stopped after each wait. Audio, finish and disconnect are posted to one executor, which
 * keeps their order.
 */
#include "core/services/speech/WebSocketStreamingService.h"

#include "core/networking/SSEParser.h"
#include "core/networking/URLEncoding.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cctype>
#include <mutex>

namespace orvale {

using Kind = TranscriptionError::Kind;

struct WebSocketStreamingService::Shared {
  Shared(WebSocketStreamingService* o, asio::any_io_executor ex, platform::Clock& c)
      : owner(o), executor(ex), clock(c), readyTimer(ex), stopTimer(ex) {}

  // Everything but the last three fields is used on the executor only.
  WebSocketStreamingService* owner;  // null once the service is gone
  asio::any_io_executor executor;
  platform::Clock& clock;
  // Kept after the open because a reconnect builds its request from the same options.
  SessionOptions options;
  std::shared_ptr<WebSocketClient> socket;
  int generation = 0;  // of `socket`; events of earlier sockets are ignored
  // Once set, further audio is dropped, and a close or a lost connection counts as the normal end
  // of the session instead of a failure.
  bool finishing = false;
  bool awaitingReady = false;  // between the start of an open and the confirmed session
  bool ready = false;
  std::optional<TranscriptionError> readyFailure;  // why the open failed, kept as a value
  // Used as a signal, not a clock: it is set to the far end of time, and cancelling it wakes the
  // waiter.
  asio::steady_timer readyTimer;
  // Keeps the session-ended event to one per connect; a reconnect does not reset it.
  bool sessionEndedSent = false;
  // Keeps a second drop from starting another reconnect loop beside the running one.
  bool reconnecting = false;
  // Cancelled to end a reconnect wait at once (disconnect, a new connect, the service going away).
  asio::steady_timer stopTimer;

  // The session wants no more events: the user disconnected, or it ended or failed.
  std::atomic<bool> stopped{false};
  mutable platform::Mutex mutex;
  StreamingConnectionState state ORVALE_GUARDED_BY(mutex) = StreamingConnectionState::disconnected();
  std::string fullTranscript ORVALE_GUARDED_BY(mutex);
};

namespace {

std::string descriptionOf(const TranscriptionError& e) { return e.errorDescription().value_or(e.what()); }

asio::awaitable<void> waitUntilReady(std::shared_ptr<void> keepAlive, asio::steady_timer& timer, const bool& ready,
                                     const std::optional<TranscriptionError>& failure) {
  // A cancel reaches only a wait already under way. If the session was confirmed or refused before
  // this point, waiting would last until the time-out, so the flags are read first.
  if (ready || failure) co_return;
  timer.expires_at(asio::steady_timer::time_point::max());
  // as_tuple hands the cancellation back as a value instead of an exception. The caller reads
  // ready and failure to learn what happened. keepAlive holds the Shared that the reference
  // parameters point into.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
  (void)keepAlive;
}

asio::awaitable<void> waitForStop(std::shared_ptr<void> keepAlive, asio::steady_timer& timer) {
  timer.expires_at(asio::steady_timer::time_point::max());
  // Returning normally on cancel lets this wait win the race in reconnect; an exception would not
  // count there as a finished branch.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
  (void)keepAlive;
}

}  // namespace

WebSocketStreamingService::WebSocketStreamingService(std::string apiKey, asio::any_io_executor executor,
                                                     platform::Clock& clock)
    : apiKey_(std::move(apiKey)), shared_(std::make_shared<Shared>(this, std::move(executor), clock)) {}

WebSocketStreamingService::~WebSocketStreamingService() {
  // Cleared first, so a coroutine resumed later finds no owner and makes no call into the
  // destroyed service. The posted work holds Shared itself, which keeps the timers and socket
  // alive until they are cancelled and closed on the executor.
  shared_->owner = nullptr;
  shared_->stopped = true;
  asio::post(shared_->executor, [s = shared_] {
    s->stopTimer.cancel();
    s->readyTimer.cancel();
    if (s->socket) s->socket->close(goingAwayCloseCode);
  });
}

StreamingConnectionState WebSocketStreamingService::connectionState() const {
  platform::MutexLock lock(shared_->mutex);
  return shared_->state;
}

std::string WebSocketStreamingService::fullTranscript() const {
  platform::MutexLock lock(shared_->mutex);
  return shared_->fullTranscript;
}

bool WebSocketStreamingService::isFinishing() const { return shared_->finishing; }

std::optional<Language> WebSocketStreamingService::sessionLanguage() const { return shared_->options.language; }

void WebSocketStreamingService::setState(const StreamingConnectionState& state) {
  {
    platform::MutexLock lock(shared_->mutex);
    // Setting the same state again tells the delegate nothing.
    if (shared_->state == state) return;
    shared_->state = state;
  }
  // Called after the lock is released, so the delegate may read connectionState() from its
  // callback.
  notifyState(state);
}

void WebSocketStreamingService::notifyState(const StreamingConnectionState& state) {
  if (auto d = delegate.lock()) d->didChangeConnectionState(state);
}

asio::awaitable<void> WebSocketStreamingService::connect(std::optional<Language> language, int sampleRate,
                                                         std::optional<std::string> transcriptionPrompt,
                                                         std::optional<std::string> instructions) {
  auto s = shared_;
  SessionOptions options{language, sampleRate, std::move(transcriptionPrompt), std::move(instructions)};
  try {
    // Runs before anything is changed, so refused options leave the stored options, transcript and
    // socket as they were; only the state turns to error.
    validate(options);
  } catch (const TranscriptionError& e) {
    setState(StreamingConnectionState::error(descriptionOf(e)));
    throw;
  }
  // Ends a reconnect still waiting from an earlier session, which would otherwise open its own
  // socket beside the new one.
  s->stopTimer.cancel();
  s->options = std::move(options);
  s->stopped = false;
  s->finishing = false;
  s->sessionEndedSent = false;
  {
    platform::MutexLock lock(s->mutex);
    // Cleared here and not in openSession, so text already received survives a reconnect.
    s->fullTranscript.clear();
  }
  setState(StreamingConnectionState::connecting());
  try {
    co_await openSession(s);
  } catch (const TranscriptionError& e) {
    // A disconnect while connecting leaves the state it set.
    if (s->owner && e.kind() != Kind::cancelled) {
      // Set before the state changes, so late events from the failed socket are ignored.
      s->stopped = true;
      s->owner->setState(StreamingConnectionState::error(descriptionOf(e)));
    }
    throw;
  }
  setState(StreamingConnectionState::connected());
}

WebSocketClient::Events WebSocketStreamingService::eventsFor(const std::shared_ptr<Shared>& shared, int generation) {
  // The socket stores these callbacks and Shared stores the socket; a strong pointer here would
  // make a cycle that keeps both alive.
  std::weak_ptr<Shared> weak = shared;
  auto live = [weak, generation]() -> std::shared_ptr<Shared> {
    auto s = weak.lock();
    // Each socket's callbacks carry the generation they were made with. After a reconnect raises
    // it from 1 to 2, a late close from socket 1 finds 1 != 2 and is dropped.
    if (!s || !s->owner || s->stopped || s->generation != generation) return nullptr;
    return s;
  };
  WebSocketClient::Events events;
  events.onText = [live](std::string text) {
    auto s = live();
    if (!s) return;
    try {
      s->owner->handleText(text);
    } catch (const std::exception&) {
      // A reply that is not what the service documents is skipped; the session goes on.
    }
  };
  events.onBinary = [](platform::Bytes) {};
  events.onClose = [live](int code, std::string reason) {
    if (auto s = live()) s->owner->handleClose(code, reason);
  };
  events.onDrop = [live](std::string message) {
    if (auto s = live()) s->owner->handleDrop(message);
  };
  return events;
}

// Opens one socket and returns only when the session is usable, otherwise throws. Close, drop and
// failSession do not act on their own while awaitingReady is set: they store a reason in
// readyFailure, and this coroutine throws it. Both connect and reconnect depend on that to get a
// single outcome per attempt.
asio::awaitable<void> WebSocketStreamingService::openSession(std::shared_ptr<Shared> s) {
  const TranscriptionError cancelled(Kind::cancelled);
  if (!s->owner) throw cancelled;
  Request request = s->owner->makeRequest(s->options);
  s->owner->resetSessionState();
  if (s->socket) s->socket->abort();
  auto socket = WebSocketClient::make(s->executor, s->clock);
  s->socket = socket;
  // Raised before the open, so nothing from the previous socket can be taken for an event of this
  // one.
  int generation = ++s->generation;
  s->ready = false;
  s->readyFailure.reset();
  s->awaitingReady = true;
  try {
    co_await socket->open(request.url, request.headers, eventsFor(s, generation), platform::seconds(openTimeout));
  } catch (const WebSocketError& e) {
    s->awaitingReady = false;
    // A disconnect also makes the open fail; it is reported as cancelled so that connect does not
    // replace the disconnected state with an error.
    if (!s->owner || s->stopped) throw cancelled;
    switch (e.kind()) {
      case WebSocketError::Kind::upgradeRejected:
        throw s->owner->upgradeError(e.statusCode(), e.body(), s->options);
      case WebSocketError::Kind::timedOut:
        throw TranscriptionError(Kind::networkTimeout);
      case WebSocketError::Kind::invalidRequest:
      case WebSocketError::Kind::connectionFailed:
        throw TranscriptionError::networkError(e.message());
    }
    throw TranscriptionError::networkError(e.message());
  }
  // Stays true for services that need no confirmation, which skip the wait.
  bool inTime = true;
  if (s->owner && !s->stopped) {
    s->owner->sessionOpened(s->options);
    // owner is tested again because sessionOpened runs code that may end the service.
    if (s->owner && s->owner->waitsForSessionReady()) {
      inTime = co_await platform::withTimeout(s->clock, platform::seconds(sessionReadyTimeout),
                                              waitUntilReady(s, s->readyTimer, s->ready, s->readyFailure));
    }
  }
  // From here on a drop starts a reconnect and a close ends the session, instead of being stored
  // for this coroutine.
  s->awaitingReady = false;
  // The order of these tests decides the error: a disconnect wins over a stored failure, and a
  // stored failure, which says more, wins over the time-out.
  if (!s->owner || s->stopped) {
    socket->close(goingAwayCloseCode);
    throw cancelled;
  }
  if (s->readyFailure) {
    socket->abort();
    throw *s->readyFailure;
  }
  if (!inTime) {
    socket->abort();
    throw TranscriptionError(Kind::networkTimeout);
  }
}

// Tries to restore a dropped session up to maxReconnectAttempts times. Network errors and
// time-outs lead to the next attempt, a refused key ends the loop at once, and a disconnect ends
// it without reporting a failure.
asio::awaitable<void> WebSocketStreamingService::reconnect(std::shared_ptr<Shared> s) {
  std::optional<TranscriptionError> refused;
  for (int attempt = 1; attempt <= maxReconnectAttempts; ++attempt) {
    if (!s->owner || s->stopped) break;
    s->owner->setState(StreamingConnectionState::reconnecting(attempt));
    {
      using namespace asio::experimental::awaitable_operators;
      // The delay doubles with each attempt: the shift gives 1, 2 and 4 times firstReconnectDelay
      // for attempts 1, 2 and 3. The || resumes on whichever ends first, the sleep (index 0) or
      // the stop signal (index 1), and cancels the other.
      auto waited = co_await (s->clock.sleepFor(platform::seconds(firstReconnectDelay * (1 << (attempt - 1)))) ||
                              waitForStop(s, s->stopTimer));
      if (waited.index() == 1) {  // disconnected, connected anew or gone while waiting
        s->reconnecting = false;
        co_return;
      }
    }
    if (!s->owner || s->stopped) break;
    try {
      co_await openSession(s);
      s->reconnecting = false;
      if (s->owner) s->owner->setState(StreamingConnectionState::connected());
      co_return;
    } catch (const TranscriptionError& e) {
      if (e.kind() == Kind::cancelled) break;
      // A refused key does not get better by trying again.
      if (e.kind() == Kind::apiKeyInvalid) {
        refused = e;
        break;
      }
    }
  }
  // Cleared before failSession, so no later session finds the flag still set.
  s->reconnecting = false;
  if (!s->owner || s->stopped) co_return;
  s->owner->failSession(refused.value_or(
      TranscriptionError::networkError("The connection to the service was lost and could not be restored")));
}

void WebSocketStreamingService::handleClose(int code, const std::string& reason) {
  auto& s = *shared_;
  if (s.awaitingReady) {
    // The first reason is kept; a close that follows an error message from the service would
    // otherwise hide the more exact one.
    if (!s.readyFailure)
      s.readyFailure = code == 1000 ? TranscriptionError::networkError("The service closed the connection")
                                    : closeError(code, reason);
    s.readyTimer.cancel();
    return;
  }
  // After finishAudio any close code is a normal end, since the service has been told that no more
  // audio comes. Before that only 1000 is.
  if (s.finishing || code == 1000) {
    endSessionByService();
    return;
  }
  auto error = closeError(code, reason);
  // Reports the error and marks the session stopped; the ended event follows, so listeners hear of
  // the end after a failed close too.
  failSession(error);
  if (!s.sessionEndedSent) {
    s.sessionEndedSent = true;
    sessionEndedSubject_.emit();
  }
}

void WebSocketStreamingService::handleDrop(const std::string& message) {
  auto& s = *shared_;
  if (s.awaitingReady) {
    if (!s.readyFailure) s.readyFailure = TranscriptionError::networkError(message);
    s.readyTimer.cancel();
    return;
  }
  if (s.finishing) {
    endSessionByService();
    return;
  }
  if (s.reconnecting) return;
  s.reconnecting = true;
  asio::co_spawn(s.executor, reconnect(shared_), asio::detached);
}

void WebSocketStreamingService::endSessionByService() {
  auto& s = *shared_;
  // Set before listeners are told, so further events from this socket are ignored.
  s.stopped = true;
  setState(StreamingConnectionState::disconnected());
  if (!s.sessionEndedSent) {
    s.sessionEndedSent = true;
    sessionEndedSubject_.emit();
  }
}

void WebSocketStreamingService::sendAudio(const platform::Bytes& pcm) {
  {
    platform::MutexLock lock(shared_->mutex);
    // Audio recorded while connecting or reconnecting is dropped here, not queued.
    if (!std::holds_alternative<StreamingConnectionState::Connected>(shared_->state.value)) return;
  }
  // Posted in call order, so the chunks reach the socket in the order they were recorded.
  asio::post(shared_->executor, [weak = std::weak_ptr<Shared>(shared_), pcm] {
    auto s = weak.lock();
    // Checked again because the socket may have closed, or finishAudio run, between the post and
    // this moment.
    if (!s || !s->owner || s->finishing || !s->socket || !s->socket->isOpen()) return;
    s->owner->encodeAudio(pcm);
  });
}

void WebSocketStreamingService::finishAudio() {
  asio::post(shared_->executor, [weak = std::weak_ptr<Shared>(shared_)] {
    auto s = weak.lock();
    if (!s || !s->owner || s->finishing) return;
    s->finishing = true;
    if (s->socket && s->socket->isOpen()) s->owner->sendFinish();
  });
}

void WebSocketStreamingService::disconnect() {
  // Set at once and not in the posted work, so socket events arriving before that work runs are
  // already ignored.
  shared_->stopped = true;
  bool changed;
  {
    platform::MutexLock lock(shared_->mutex);
    changed = !(shared_->state == StreamingConnectionState::disconnected());
    // The state is changed directly so that the caller sees it on return; the delegate hears of it
    // later on the executor, and only if it changed.
    shared_->state = StreamingConnectionState::disconnected();
  }
  // After anything posted before (audio, the finish message), then the close.
  asio::post(shared_->executor, [s = shared_, changed] {
    s->stopTimer.cancel();
    if (s->awaitingReady && !s->readyFailure) {
      // Wakes an open waiting for confirmation, which then ends as cancelled instead of running to
      // its time-out.
      s->readyFailure = TranscriptionError(Kind::cancelled);
      s->readyTimer.cancel();
    }
    if (s->socket) s->socket->close(goingAwayCloseCode);
    if (changed && s->owner) s->owner->notifyState(StreamingConnectionState::disconnected());
  });
}

void WebSocketStreamingService::sendText(std::string text) {
  if (shared_->socket) shared_->socket->sendText(std::move(text));
}

void WebSocketStreamingService::sendBinary(platform::Bytes data) {
  if (shared_->socket) shared_->socket->sendBinary(std::move(data));
}

void WebSocketStreamingService::markReady() {
  // Set before the cancel, because waitUntilReady reads the flag when confirmation comes before
  // the wait begins.
  shared_->ready = true;
  shared_->readyTimer.cancel();
}

void WebSocketStreamingService::publishPartial(const std::string& text) {
  partialSubject_.emit(text);
  if (auto d = delegate.lock()) d->didReceivePartialTranscript(text);
}

void WebSocketStreamingService::publishFinal(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  // Text of only whitespace is dropped entirely: no event, and no stray space in the transcript.
  if (first == std::string::npos) return;
  auto last = text.find_last_not_of(" \t\r\n");
  {
    platform::MutexLock lock(shared_->mutex);
    if (!shared_->fullTranscript.empty()) shared_->fullTranscript += ' ';
    // The transcript gets the trimmed text with one space between pieces, so " Hello " and "world"
    // give "Hello world". Listeners below receive the text untrimmed.
    shared_->fullTranscript += text.substr(first, last - first + 1);
  }
  finalSubject_.emit(text);
  if (auto d = delegate.lock()) d->didReceiveFinalTranscript(text);
}

// Ends the session with an error. While an open is under way it only stores the reason, and
// openSession throws it; afterwards it closes the socket and tells the delegate.
void WebSocketStreamingService::failSession(const TranscriptionError& error) {
  auto& s = *shared_;
  if (s.awaitingReady) {
    if (!s.readyFailure) s.readyFailure = error;
    s.readyTimer.cancel();
    return;
  }
  // Only the first failure is reported, and none after a disconnect.
  if (s.stopped) return;
  s.stopped = true;
  if (s.socket) s.socket->close(1000);
  setState(StreamingConnectionState::error(descriptionOf(error)));
  if (auto d = delegate.lock()) d->didFail(error);
}

// Tells the delegate only: the state and the socket are left alone, so the session goes on.
void WebSocketStreamingService::reportFailure(const TranscriptionError& error) {
  if (auto d = delegate.lock()) d->didFail(error);
}

TranscriptionError WebSocketStreamingService::upgradeError(int status, const std::string& body,
                                                           const SessionOptions&) const {
  // No Retry-After is handed over, so a 429 on the upgrade gives the default wait.
  return speechservice::statusError(status, body, std::nullopt);
}

TranscriptionError WebSocketStreamingService::closeError(int code, const std::string& reason) const {
  if (!reason.empty()) return TranscriptionError::transcriptionFailed(reason);
  return TranscriptionError::transcriptionFailed("The service closed the session (code " + std::to_string(code) + ")");
}

asio::any_io_executor WebSocketStreamingService::mainLoopExecutor() { return platform::MainLoop::executor(); }

std::vector<std::string> WebSocketStreamingService::promptTerms(const std::optional<std::string>& prompt) {
  std::vector<std::string> terms;
  if (!prompt) return terms;
  std::size_t start = 0;
  // The <= lets a trailing comma lead to one more pass, where substr at the very end gives an
  // empty piece. For "alpha, , beta," the pieces are "alpha", " ", " beta" and "", and the result
  // is "alpha" and "beta".
  while (start <= prompt->size()) {
    auto comma = prompt->find(',', start);
    std::string piece = prompt->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto first = piece.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      auto last = piece.find_last_not_of(" \t\r\n");
      terms.push_back(piece.substr(first, last - first + 1));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return terms;
}

}  // namespace orvale
