/*
 * Turns the synthesizer's end callback into something a coroutine can await. `speak()` stores its
 * completion handler in a Parked, starts the utterance and suspends; the callback hops to
 * `executor_`, where `finish()` clears the state and resumes the caller. The destructor resumes a
 * caller that is still waiting. `isSpeaking_` and `currentContinuation_` are set together when an
 * utterance starts and cleared together when it ends.
 */
#include "app/audio/TextToSpeechService.h"

#include "platform/MainLoop.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>

namespace orvale {

namespace asio = boost::asio;
using platform::PlaybackEnd;

// `description_` reads the member `text_`, not the moved-from parameter, so `text_` must stay
// declared before it.
TextToSpeechService::TTSError::TTSError(Kind kind, std::string text)
    : kind_(kind),
      text_(std::move(text)),
      description_(kind == Kind::speechFailed ? "Speech failed: " + text_ : "Speech synthesis already in progress") {}

// The parked caller: resumed once, with nothing (spoken) or the failure's text.
struct TextToSpeechService::Parked {
  std::function<void(std::optional<std::string>)> resume;
  void operator()(std::optional<std::string> failure) {
    // Emptied before the call, so a second call does nothing. The explicit null is needed because
    // a moved-from std::function is left in an unspecified state.
    if (auto r = std::move(resume)) {
      resume = nullptr;
      r(std::move(failure));
    }
  }
};

TextToSpeechService::TextToSpeechService(std::shared_ptr<platform::SpeechSynthesizer> synthesizer,
                                         std::optional<asio::any_io_executor> executor)
    : synthesizer_(synthesizer ? std::move(synthesizer) : std::make_shared<platform::SpeechSynthesizer>()),
      executor_(executor ? *executor : platform::MainLoop::executor()) {}

TextToSpeechService::~TextToSpeechService() {
  // Goes first: end callbacks already queued, or caused by the stop below, then find the flag
  // expired and leave this object alone. The caller resumed last can run after the destructor,
  // since `speak()` uses no member once its wait is over.
  alive_.reset();
  synthesizer_->stopSpeaking();
  if (currentContinuation_) (*currentContinuation_)(std::string("Service deallocated"));
}

std::optional<platform::SpeechVoice> TextToSpeechService::chooseVoice(const std::optional<std::string>& voice) {
  if (voice) {
    if (auto v = platform::SpeechSynthesizer::voiceWithIdentifier(*voice)) return v;
    return platform::SpeechSynthesizer::voiceForLanguage(*voice);
  }
  // The user's locale, "fr_FR.UTF-8" read as "fr_FR".
  const char* lang = std::getenv("LANG");
  std::string locale = lang != nullptr ? lang : "";
  // Cuts encoding and modifier, so "de_DE@euro" becomes "de_DE" and "C.UTF-8" becomes "C", which
  // the next line sends to the default voice.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  return platform::SpeechSynthesizer::voiceForLanguage(locale);
}

asio::awaitable<void> TextToSpeechService::speak(std::string text, std::optional<std::string> voice,
                                                 std::optional<float> rate) {
  if (isSpeaking_) throw TTSError::synthesisInProgress();
  platform::SpeechUtterance utterance{std::move(text), chooseVoice(voice), rate.value_or(this->rate), pitchMultiplier,
                                      volume};
  isSpeaking_ = true;
  auto parked = std::make_shared<Parked>();
  currentContinuation_ = parked;
  auto synthesizer = synthesizer_;
  std::weak_ptr<bool> alive = alive_;
  auto executor = executor_;
  auto start = [this, parked, synthesizer, alive, executor, utterance = std::move(utterance)](auto handler) mutable {
    // The handler can only be moved, but std::function needs a copyable callable, hence the shared
    // pointer.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    parked->resume = [shared](std::optional<std::string> failure) {
      // Posted, not called, so the caller's code never runs inside `finish()` or the destructor.
      auto ex = asio::get_associated_executor(*shared);
      asio::post(ex, [shared, failure = std::move(failure)]() mutable { std::move (*shared)(std::move(failure)); });
    };
    // Weak, so the callback can tell which utterance it belongs to without keeping its caller's
    // handler alive.
    std::weak_ptr<Parked> mine = parked;
    synthesizer->speak(std::move(utterance), [this, alive, executor, mine](PlaybackEnd end, const std::string& description) {
      asio::post(executor, [this, alive, mine, end, description] {
        // Only the utterance still awaited ends the call; a late end of an earlier one is dropped.
        auto current = mine.lock();
        if (alive.lock() && current && current == currentContinuation_) finish(end, description);
      });
    });
  };
  auto failure = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<std::string>)>(
      std::move(start), asio::use_awaitable);
  if (failure) throw TTSError::speechFailed(*failure);
}

// Changes no state here; the waiting caller is resumed when the synthesizer reports the end.
void TextToSpeechService::stopSpeaking() { synthesizer_->stopSpeaking(); }

void TextToSpeechService::finish(PlaybackEnd end, const std::string& description) {
  // State is cleared before the caller is resumed, so that it can speak again at once without
  // being refused.
  isSpeaking_ = false;
  auto parked = std::move(currentContinuation_);
  currentContinuation_.reset();
  if (!parked) return;
  switch (end) {
    case PlaybackEnd::finished:
      (*parked)(std::nullopt);
      break;
    case PlaybackEnd::stopped:
      (*parked)(std::string("Utterance cancelled"));
      break;
    case PlaybackEnd::failed:
      (*parked)(description);
      break;
  }
}

}  // namespace orvale
