#include "core/services/speech/AppleSpeechStreamingService.h"

#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "core/services/speech/SpeechSegmenter.h"
#include "platform/audio/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "platform/speech/SpeechRecognizer.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace orvale {

namespace {

using Kind = TranscriptionError::Kind;

std::string trimmed(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

TranscriptionError recognizerFailure(const platform::SpeechRecognizerError& e) {
  if (e.kind() == platform::SpeechRecognizerError::Kind::modelMissing)
    return TranscriptionError(Kind::speechRecognitionNotAvailable);
  return TranscriptionError::transcriptionFailed(e.what());
}

template <class R, class F>
asio::awaitable<R> invokeHere(F fn) {
  co_return fn();
}

// The recogniser's end of an utterance rescores all of it, which takes a little longer the
// longer the utterance: the audio is cut into utterances at the speaker's pauses, each finished
// while the next is spoken, so that the stop finishes only the words since the last pause. One
// who speaks on without pausing gets an utterance ended at the next gap between phrases once it
// has run for 2.5 s.
SpeechSegmenter::Options appleSpeechPauses() {
  SpeechSegmenter::Options pauses;
  pauses.pauseSeconds = 0.5;
  pauses.longestSeconds = 20;
  pauses.longPieceSeconds = 2.5;
  pauses.shortPauseSeconds = 0.09;
  return pauses;
}

std::string appleSpeechJoined(const std::string& before, const std::string& words) {
  if (before.empty()) return words;
  if (words.empty()) return before;
  return before + " " + words;
}

}  // namespace

// One connect-to-end run of the recogniser. Everything but `cancelled` and `finishing` is
// touched only by jobs on the work queue; `finishing` only under the core's mutex.
struct AppleSpeechStreamingService::Session {
  explicit Session(int rate) : inputRate(rate), pauses(appleSpeechPauses()) {}

  const int inputRate;
  SpeechRecognizerPool::Lease recognizer;
  std::optional<platform::PCMResampler> resampler;
  std::optional<std::uint8_t> carry;  // the first byte of a sample split between two chunks
  SpeechSegmenter pauses;
  std::vector<float> levels;  // the audio of the last chunk, for `pauses`
  std::string heard;          // the text of the utterances already finished
  std::string published;      // the last partial published
  // The utterance's audio, kept while the recogniser has never heard live audio: its text
  // then comes from one pass over the whole utterance (see SpeechRecognizerPool).
  std::vector<std::int16_t> utterance;
  bool keepsUtterance = false;
  std::atomic<bool> cancelled = false;
  bool finishing = false;
};

// What the queued jobs and the deliveries share with the service; it outlives the service
// while jobs are still queued, and `owner` tells the deliveries whether anyone is listening.
struct AppleSpeechStreamingService::Core : std::enable_shared_from_this<Core> {
  explicit Core(asio::any_io_executor callbacks) : callbacks(std::move(callbacks)) {}

  const asio::any_io_executor callbacks;
  // Cleared by the service's destructor under `ownerMutex`, so that no job posts to the
  // callback executor after the service (and possibly that executor's loop) is gone.
  platform::Mutex ownerMutex;
  AppleSpeechStreamingService* owner ORVALE_GUARDED_BY(ownerMutex) = nullptr;

  mutable platform::Mutex mutex;
  StreamingConnectionState state ORVALE_GUARDED_BY(mutex) = StreamingConnectionState::disconnected();
  std::string fullTranscript ORVALE_GUARDED_BY(mutex);
  std::optional<Language> currentLanguage ORVALE_GUARDED_BY(mutex);
  std::shared_ptr<Session> session ORVALE_GUARDED_BY(mutex);

  platform::Signal<std::string> partialSignal;
  platform::Signal<std::string> finalSignal;
  platform::Signal<> endedSignal;

  // Runs `fn` on the callback executor while the service exists.
  void deliver(std::function<void(AppleSpeechStreamingService&)> fn) {
    platform::MutexLock lock(ownerMutex);
    if (owner == nullptr) return;
    asio::post(callbacks, [self = shared_from_this(), fn = std::move(fn)] {
      AppleSpeechStreamingService* service = nullptr;
      {
        platform::MutexLock lock(self->ownerMutex);
        service = self->owner;
      }
      // The service is destroyed on this executor, so it cannot go away while `fn` runs.
      if (service != nullptr) fn(*service);
    });
  }

  // Under `mutex`. Deliveries are posted in the order of the changes.
  void setStateLocked(StreamingConnectionState next) ORVALE_REQUIRES(mutex) {
    if (state == next) return;
    state = next;
    deliver([next](AppleSpeechStreamingService& s) {
      if (auto d = s.delegate.lock()) d->didChangeConnectionState(next);
    });
  }

  // Under `mutex`.
  void cancelLocked() ORVALE_REQUIRES(mutex) {
    if (session) session->cancelled = true;
    session.reset();
  }

  // On the work queue.
  void fail(const std::shared_ptr<Session>& s, const TranscriptionError& error) {
    platform::MutexLock lock(mutex);
    if (s->cancelled.exchange(true)) return;
    if (session == s) {
      session.reset();
      setStateLocked(StreamingConnectionState::error(error.errorDescription().value_or(error.what())));
    }
    deliver([error](AppleSpeechStreamingService& svc) {
      if (auto d = svc.delegate.lock()) d->didFail(error);
    });
  }

  static std::vector<std::int16_t> samplesOf(Session& s, const platform::Bytes& pcm) {
    std::vector<std::int16_t> out;
    out.reserve(pcm.size() / 2 + 1);
    std::size_t i = 0;
    auto sample = [](std::uint8_t lo, std::uint8_t hi) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    };
    if (s.carry && !pcm.empty()) {
      out.push_back(sample(*s.carry, pcm[0]));
      s.carry.reset();
      i = 1;
    }
    for (; i + 1 < pcm.size(); i += 2) out.push_back(sample(pcm[i], pcm[i + 1]));
    if (i < pcm.size()) s.carry = pcm[i];
    return out;
  }

  // On the work queue. Ends the open utterance and returns its text.
  static std::string endUtterance(Session& s) {
    std::string text = trimmed(s.recognizer->finishUtterance());
    if (s.keepsUtterance) {
      auto whole = trimmed(s.recognizer->recognize(s.utterance));
      if (!whole.empty()) text = std::move(whole);
      s.utterance = {};
      // The utterance just heard live has tuned the recogniser for the rest of the session.
      s.keepsUtterance = false;
    }
    s.recognizer.markHeardLiveAudio();
    return text;
  }

  // On the work queue. Publishes the finished utterances' text with the open one's hypothesis,
  // when that differs from the last partial.
  void publishPartial(const std::shared_ptr<Session>& s, const std::string& hypothesis) {
    auto text = appleSpeechJoined(s->heard, hypothesis);
    if (text.empty() || text == s->published) return;
    s->published = text;
    deliver([s, text = std::move(text)](AppleSpeechStreamingService& svc) {
      if (s->cancelled) return;  // disconnected meanwhile
      svc.core_->partialSignal.emit(text);
      if (auto d = svc.delegate.lock()) d->didReceivePartialTranscript(text);
    });
  }

  // On the work queue.
  void feed(const std::shared_ptr<Session>& s, const platform::Bytes& pcm) {
    if (s->cancelled) return;
    try {
      auto samples = samplesOf(*s, pcm);
      if (s->resampler) samples = s->resampler->process(samples);
      if (s->keepsUtterance) s->utterance.insert(s->utterance.end(), samples.begin(), samples.end());
      auto hypothesis = s->recognizer->feed(samples);
      s->levels.resize(samples.size());
      std::transform(samples.begin(), samples.end(), s->levels.begin(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
      if (!s->pauses.push(s->levels).empty()) {
        // A pause after speech: its utterance is finished now, not at the stop.
        s->heard = appleSpeechJoined(s->heard, endUtterance(*s));
        s->recognizer->beginUtterance();
        publishPartial(s, {});
      } else if (hypothesis) {
        publishPartial(s, *hypothesis);
      }
    } catch (const platform::SpeechRecognizerError& e) {
      fail(s, recognizerFailure(e));
    } catch (const platform::AudioCodecError& e) {
      fail(s, TranscriptionError::transcriptionFailed(e.what()));
    }
  }

  // On the work queue.
  void finish(const std::shared_ptr<Session>& s) {
    if (s->cancelled) return;
    std::string text;
    try {
      if (s->resampler) {
        auto tail = s->resampler->flush();
        if (s->keepsUtterance) s->utterance.insert(s->utterance.end(), tail.begin(), tail.end());
        s->recognizer->feed(tail);
      }
      text = appleSpeechJoined(s->heard, endUtterance(*s));
    } catch (const platform::SpeechRecognizerError& e) {
      return fail(s, recognizerFailure(e));
    } catch (const platform::AudioCodecError& e) {
      return fail(s, TranscriptionError::transcriptionFailed(e.what()));
    }
    s->recognizer = {};  // back to the pool for the next session

    platform::MutexLock lock(mutex);
    if (s->cancelled) return;  // replaced by a new session, or the service is gone
    if (!text.empty()) fullTranscript += fullTranscript.empty() ? text : " " + text;
    // The session ends on the callback executor, after its final transcript and its end are
    // published there: a caller that finds the state disconnected right after finishAudio
    // takes the session as over and reads what was published, so the state must not run ahead
    // of the deliveries (it did, on a busy machine, and the stop found no text).
    deliver([s, text](AppleSpeechStreamingService& svc) {
      auto& core = *svc.core_;
      if (!text.empty()) {
        core.finalSignal.emit(text);
        if (auto d = svc.delegate.lock()) d->didReceiveFinalTranscript(text);
      }
      core.endedSignal.emit();
      platform::MutexLock lock(core.mutex);
      if (core.session == s) {
        core.session.reset();
        core.setStateLocked(StreamingConnectionState::disconnected());
      }
    });
  }
};

AppleSpeechStreamingService::AppleSpeechStreamingService()
    : AppleSpeechStreamingService(platform::MainLoop::executor()) {}

AppleSpeechStreamingService::AppleSpeechStreamingService(asio::any_io_executor callbackExecutor,
                                                         SpeechRecognizerPool& recognizers)
    : core_(std::make_shared<Core>(std::move(callbackExecutor))),
      queue_{queueLabel, asio::make_strand(asio::any_io_executor(platform::sharedPool().get_executor()))},
      recognizers_(recognizers) {
  core_->owner = this;
}

AppleSpeechStreamingService::~AppleSpeechStreamingService() {
  {
    platform::MutexLock lock(core_->ownerMutex);
    core_->owner = nullptr;
  }
  platform::MutexLock lock(core_->mutex);
  core_->cancelLocked();
}

StreamingConnectionState AppleSpeechStreamingService::connectionState() const {
  platform::MutexLock lock(core_->mutex);
  return core_->state;
}

platform::Signal<std::string>& AppleSpeechStreamingService::partialTranscriptPublisher() { return core_->partialSignal; }
platform::Signal<std::string>& AppleSpeechStreamingService::finalTranscriptPublisher() { return core_->finalSignal; }
platform::Signal<>& AppleSpeechStreamingService::sessionEndedPublisher() { return core_->endedSignal; }

std::string AppleSpeechStreamingService::fullTranscript() const {
  platform::MutexLock lock(core_->mutex);
  return core_->fullTranscript;
}

std::optional<Language> AppleSpeechStreamingService::currentLanguage() const {
  platform::MutexLock lock(core_->mutex);
  return core_->currentLanguage;
}

asio::awaitable<void> AppleSpeechStreamingService::connect(std::optional<Language> language, int sampleRate,
                                                           std::optional<std::string> /*transcriptionPrompt*/,
                                                           std::optional<std::string> /*instructions*/) {
  auto core = core_;
  auto session = std::make_shared<Session>(sampleRate);
  {
    platform::MutexLock lock(core->mutex);
    core->cancelLocked();
    core->session = session;
    core->fullTranscript.clear();
    core->currentLanguage = language;
    core->setStateLocked(StreamingConnectionState::connecting());
  }

  std::optional<TranscriptionError> failure;
  auto model = platform::SpeechRecognizerModel::forLocale(
      AppleSpeechTranscriptionService::localeFor(language, AppleSpeechTranscriptionService::currentLocale()));
  if (!model || !model->isInstalled()) {
    failure = TranscriptionError(Kind::speechRecognitionNotAvailable);
  } else {
    // Loading runs on the work queue, after whatever an earlier session left there.
    auto load = [session, model = *model, &recognizers = recognizers_]() -> std::optional<TranscriptionError> {
      try {
        if (session->inputRate != platform::SpeechRecognizer::sampleRate)
          session->resampler.emplace(session->inputRate, platform::SpeechRecognizer::sampleRate);
        // Disconnected while loading, the session gives its load to whoever needs the model
        // next (the stopped dictation's pass over its recording) and gets none itself.
        session->recognizer = recognizers.acquire(model, session->cancelled);
        if (!session->recognizer) return std::nullopt;  // the connect below finds it cancelled
        session->keepsUtterance = !session->recognizer.hasHeardLiveAudio();
        session->recognizer->beginUtterance();
        return std::nullopt;
      } catch (const platform::SpeechRecognizerError& e) {
        return recognizerFailure(e);
      } catch (const platform::AudioCodecError& e) {
        return TranscriptionError::transcriptionFailed(e.what());
      }
    };
    failure = co_await asio::co_spawn(queue_.executor, invokeHere<std::optional<TranscriptionError>>(std::move(load)),
                                      asio::use_awaitable);
  }

  platform::MutexLock lock(core->mutex);
  if (session->cancelled) throw TranscriptionError(Kind::cancelled);
  if (failure) {
    core->cancelLocked();
    core->setStateLocked(StreamingConnectionState::error(failure->errorDescription().value_or(failure->what())));
    throw *failure;
  }
  core->setStateLocked(StreamingConnectionState::connected());
}

void AppleSpeechStreamingService::sendAudio(const platform::Bytes& pcm) {
  platform::MutexLock lock(core_->mutex);
  auto s = core_->session;
  if (!s || s->finishing || !std::holds_alternative<StreamingConnectionState::Connected>(core_->state.value)) return;
  asio::post(queue_.executor, [core = core_, s, pcm] { core->feed(s, pcm); });
}

void AppleSpeechStreamingService::finishAudio() {
  platform::MutexLock lock(core_->mutex);
  auto s = core_->session;
  if (!s || s->finishing || !std::holds_alternative<StreamingConnectionState::Connected>(core_->state.value)) return;
  s->finishing = true;
  asio::post(queue_.executor, [core = core_, s] { core->finish(s); });
}

void AppleSpeechStreamingService::disconnect() {
  platform::MutexLock lock(core_->mutex);
  if (core_->session) {
    // A finishing session runs on to its final transcript; anything else stops here.
    if (!core_->session->finishing) core_->session->cancelled = true;
    core_->session.reset();
  }
  core_->setStateLocked(StreamingConnectionState::disconnected());
}

}  // namespace orvale
