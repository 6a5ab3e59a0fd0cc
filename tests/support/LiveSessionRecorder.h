#pragma once
// Records everything a live transcription session tells its consumers: the signals (partials,
// finals, session ended) and the listener's notifications (also failures and connection
// states), each as one line, readable from the test thread while the session runs elsewhere.

#include "core/protocols/StreamingTranscriptionProvider.h"
#include "platform/Mutex.h"
#include "tests/support/TestLoop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvale::testing {

inline std::string describe(const StreamingConnectionState& state) {
  struct Visitor {
    std::string operator()(const StreamingConnectionState::Disconnected&) const { return "disconnected"; }
    std::string operator()(const StreamingConnectionState::Connecting&) const { return "connecting"; }
    std::string operator()(const StreamingConnectionState::Connected&) const { return "connected"; }
    std::string operator()(const StreamingConnectionState::Reconnecting& r) const {
      return "reconnecting(" + std::to_string(r.attempt) + ")";
    }
    std::string operator()(const StreamingConnectionState::Error& e) const { return "error(" + e.message + ")"; }
  };
  return std::visit(Visitor{}, state.value);
}

class LiveSessionRecorder : public StreamingTranscriptionDelegate {
public:
  // Subscribes to the signals of `provider` and becomes its listener.
  static std::shared_ptr<LiveSessionRecorder> attach(StreamingTranscriptionProvider& provider) {
    auto recorder = std::make_shared<LiveSessionRecorder>();
    recorder->connections_.push_back(provider.partialTranscriptPublisher().connect(
        [r = recorder.get()](const std::string& t) { r->add(Heard::signal, "partial:" + t); }));
    recorder->connections_.push_back(provider.finalTranscriptPublisher().connect(
        [r = recorder.get()](const std::string& t) { r->add(Heard::signal, "final:" + t); }));
    recorder->connections_.push_back(
        provider.sessionEndedPublisher().connect([r = recorder.get()] { r->add(Heard::signal, "ended"); }));
    provider.delegate = recorder;
    return recorder;
  }

  ~LiveSessionRecorder() override {
    for (auto& c : connections_) c.disconnect();
  }

  void didReceivePartialTranscript(const std::string& text) override { add(Heard::listener, "partial:" + text); }
  void didReceiveFinalTranscript(const std::string& text) override { add(Heard::listener, "final:" + text); }
  void didFail(const TranscriptionError& error) override {
    add(Heard::listener, "fail:" + error.errorDescription().value_or(error.what()));
  }
  void didChangeConnectionState(const StreamingConnectionState& state) override {
    add(Heard::listener, "state:" + describe(state));
  }

  // Partials, finals and "ended", in order, as the signals carried them.
  std::vector<std::string> signals() const { return copy(Heard::signal); }
  // The listener's notifications in order, states and failures included.
  std::vector<std::string> listener() const { return copy(Heard::listener); }
  // The listener's notifications of one kind ("partial", "final", "fail", "state").
  std::vector<std::string> listener(const std::string& kind) const {
    std::vector<std::string> out;
    for (auto& line : listener())
      if (line.starts_with(kind + ":")) out.push_back(line);
    return out;
  }
  bool waitForSignal(const std::string& line) const {
    return eventually([&] {
      auto s = signals();
      return std::find(s.begin(), s.end(), line) != s.end();
    });
  }
  bool waitForListener(const std::string& line) const {
    return eventually([&] {
      auto s = listener();
      return std::find(s.begin(), s.end(), line) != s.end();
    });
  }

private:
  enum class Heard { signal, listener };
  void add(Heard from, std::string line) {
    platform::MutexLock lock(mutex_);
    (from == Heard::signal ? signals_ : listener_).push_back(std::move(line));
  }
  std::vector<std::string> copy(Heard from) const {
    platform::MutexLock lock(mutex_);
    return from == Heard::signal ? signals_ : listener_;
  }

  mutable platform::Mutex mutex_;
  std::vector<std::string> signals_ ORVALE_GUARDED_BY(mutex_);
  std::vector<std::string> listener_ ORVALE_GUARDED_BY(mutex_);
  std::vector<platform::Connection> connections_;
};

}  // namespace orvale::testing
