#pragma once
// Records everything a live transcription session tells its consumers: the signals (partials,
// finals, session ended) and the listener's notifications (also failures and connection
// states), each as one line, readable from the test thread while the session runs elsewhere.

#include "core/protocols/StreamingTranscriptionProvider.h"
#include "tests/support/TestLoop.h"

#include <algorithm>
#include <memory>
#include <mutex>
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
        [r = recorder.get()](const std::string& t) { r->add(r->signals_, "partial:" + t); }));
    recorder->connections_.push_back(provider.finalTranscriptPublisher().connect(
        [r = recorder.get()](const std::string& t) { r->add(r->signals_, "final:" + t); }));
    recorder->connections_.push_back(
        provider.sessionEndedPublisher().connect([r = recorder.get()] { r->add(r->signals_, "ended"); }));
    provider.delegate = recorder;
    return recorder;
  }

  ~LiveSessionRecorder() override {
    for (auto& c : connections_) c.disconnect();
  }

  void didReceivePartialTranscript(const std::string& text) override { add(listener_, "partial:" + text); }
  void didReceiveFinalTranscript(const std::string& text) override { add(listener_, "final:" + text); }
  void didFail(const TranscriptionError& error) override {
    add(listener_, "fail:" + error.errorDescription().value_or(error.what()));
  }
  void didChangeConnectionState(const StreamingConnectionState& state) override {
    add(listener_, "state:" + describe(state));
  }

  // Partials, finals and "ended", in order, as the signals carried them.
  std::vector<std::string> signals() const { return copy(signals_); }
  // The listener's notifications in order, states and failures included.
  std::vector<std::string> listener() const { return copy(listener_); }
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
  void add(std::vector<std::string>& list, std::string line) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(line));
  }
  std::vector<std::string> copy(const std::vector<std::string>& list) const {
    std::lock_guard lock(mutex_);
    return list;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> signals_;
  std::vector<std::string> listener_;
  std::vector<platform::Connection> connections_;
};

}  // namespace orvale::testing
