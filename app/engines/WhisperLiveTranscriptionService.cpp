/*
 * Transcribes live dictation: PCM bytes are turned into samples, cut into pieces of speech, and
 * each piece is decoded on its own. connect() prepares a Session, sendAudio() feeds it,
 * finishAudio() flushes what remains, and disconnect() lets go of it. Cutting and decoding run as
 * jobs on one strand, which keeps pieces in order, while results are posted back to the callbacks
 * executor. The mutex guards the current session, the state and the transcript; signals and
 * delegate calls are made after it is released. Each job holds its Session, so one that was
 * replaced or disconnected stays valid until its jobs end, and its cancelled flag silences it.
 */
#include "app/engines/WhisperLiveTranscriptionService.h"

#include "app/engines/WhisperKitTranscriptionService.h"
#include "platform/audio/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "platform/speech/WhisperVoiceActivity.h"

#include <boost/asio/post.hpp>

#include <atomic>

namespace orvale {

namespace {
std::string liveTrimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

// All that belongs to one dictation. connect() fills it before the state becomes connected; from
// then on the carry, resampler and segmenter belong to the strand's jobs.
struct WhisperLiveTranscriptionService::Session {
  explicit Session(const SpeechSegmenter::Options& segments) : segmenter(segments) {}

  std::shared_ptr<platform::WhisperPipeline> pipeline;
  platform::WhisperDecodingOptions decoding;
  std::optional<platform::PCMResampler> resampler;
  std::optional<std::uint8_t> carry;  // the first byte of a sample split between two buffers
  SpeechSegmenter segmenter;
  std::shared_ptr<platform::WhisperVoiceActivity> voiceActivity;  // used on the decoder's strand only
  // Shared separately because the decoder gets it too, through WhisperRunControl, and so can be
  // stopped in the middle of a piece.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  // Set under the service's mutex. It refuses further audio, and makes disconnect() let the
  // session run to its end.
  bool finishing = false;

  // Reads little-endian 16-bit samples across buffer borders. With two buffers of 3 bytes, the
  // first gives one sample and leaves its third byte in `carry`; the second joins that byte to its
  // first, then reads its other two, three samples in all. An empty buffer leaves the carry in
  // place.
  std::vector<float> samplesOf(const platform::Bytes& pcm) {
    std::vector<std::int16_t> out;
    out.reserve(pcm.size() / 2 + 1);
    // The cast through 16 unsigned bits restores the sign: bytes 0x00 and 0x80 make 0x8000, which
    // is -32768.
    auto sample = [](std::uint8_t lo, std::uint8_t hi) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))); };
    std::size_t i = 0;
    if (carry && !pcm.empty()) {
      out.push_back(sample(*carry, pcm[0]));
      carry.reset();
      i = 1;
    }
    for (; i + 1 < pcm.size(); i += 2) out.push_back(sample(pcm[i], pcm[i + 1]));
    if (i < pcm.size()) carry = pcm[i];
    // The resampler keeps its state between buffers, so they must arrive in order and its
    // remainder is fetched with flush() at the end.
    if (resampler) out = resampler->process(out);
    return platform::whisperSamples(out);
  }
};

WhisperLiveTranscriptionService::WhisperLiveTranscriptionService(PipelineSource source, asio::any_io_executor callbacks,
                                                                 Options options)
    : source_(std::move(source)),
      callbacks_(std::move(callbacks)),
      options_(std::move(options)),
      decoder_(asio::make_strand(asio::any_io_executor(platform::sharedPool().get_executor()))) {}

// Does not wait for running jobs: they own their session and hold the service only weakly, so
// setting the flag is enough to stop them.
WhisperLiveTranscriptionService::~WhisperLiveTranscriptionService() {
  platform::MutexLock lock(mutex_);
  if (session_) session_->cancelled->store(true);
}

StreamingConnectionState WhisperLiveTranscriptionService::connectionState() const {
  platform::MutexLock lock(mutex_);
  return state_;
}

std::string WhisperLiveTranscriptionService::fullTranscript() const {
  platform::MutexLock lock(mutex_);
  return fullTranscript_;
}

int WhisperLiveTranscriptionService::piecesDecoded() const { return piecesDecoded_->load(); }

bool WhisperLiveTranscriptionService::cutsByVoiceActivity() const {
  platform::MutexLock lock(mutex_);
  return cutsByVoiceActivity_;
}

// A repeated state is dropped, so the delegate hears of changes only. It is called after the lock
// is released, since it may ask this service for its state.
void WhisperLiveTranscriptionService::setState(StreamingConnectionState next) {
  {
    platform::MutexLock lock(mutex_);
    if (state_ == next) return;
    state_ = next;
  }
  if (auto d = delegate.lock()) d->didChangeConnectionState(next);
}

asio::awaitable<void> WhisperLiveTranscriptionService::connect(std::optional<Language> language, int sampleRate,
                                                               std::optional<std::string> transcriptionPrompt,
                                                               std::optional<std::string> /*instructions*/) {
  auto self = shared_from_this();
  auto session = std::make_shared<Session>(options_.segments);
  {
    platform::MutexLock lock(mutex_);
    // A new connection replaces the old one, finishing or not, and the transcript starts over.
    if (session_) session_->cancelled->store(true);
    session_ = session;
    fullTranscript_.clear();
  }
  setState(StreamingConnectionState::connecting());

  std::optional<std::string> failure;
  try {
    session->pipeline = co_await source_();
    if (!session->pipeline) failure = "The engine did not load";
    // The pipeline takes 16 kHz audio, so a resampler exists only for other rates; samplesOf() and
    // finishAudio() skip the step when it is absent.
    if (!failure && sampleRate != 16000) session->resampler.emplace(sampleRate, 16000);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::error_code ec;
  // With an error code, a path that cannot be examined counts as no model instead of throwing.
  if (!failure && options_.voiceActivityModel && std::filesystem::is_regular_file(*options_.voiceActivityModel, ec)) {
    // A model that does not load leaves the level to find the pauses; the dictation goes on.
    auto load = [file = *options_.voiceActivityModel]() -> std::shared_ptr<platform::WhisperVoiceActivity> {
      try {
        return platform::WhisperVoiceActivity::load(file);
      } catch (const std::exception&) {
        return nullptr;
      }
    };
    if (auto vad = co_await platform::runBlocking(std::move(load))) {
      SpeechSegmenter::Options segments = options_.segments;
      // The detector judges windows of a fixed number of samples, so the segmenter's frames must
      // be exactly that long. The cast keeps the division from being an integer one, which would
      // round a window shorter than a second down to 0.
      segments.frameSeconds = static_cast<double>(platform::WhisperVoiceActivity::kWindowSamples) / segments.sampleRate;
      session->voiceActivity = vad;
      // Replacing the segmenter loses nothing, because sendAudio() drops audio until the state is
      // connected. A frame counts as speech from a probability of 0.5 upwards.
      session->segmenter = SpeechSegmenter(segments, [vad](std::span<const float> frame) { return vad->probability(frame) >= 0.5f; });
    }
  }
  {
    platform::MutexLock lock(mutex_);
    cutsByVoiceActivity_ = session->voiceActivity != nullptr;
  }
  // Checked before the failure: a session cancelled during the waits may already have been
  // replaced, and must not reset the newer session or report its own error as the state.
  if (session->cancelled->load()) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  if (failure) {
    {
      platform::MutexLock lock(mutex_);
      session_.reset();
    }
    setState(StreamingConnectionState::error(*failure));
    throw TranscriptionError::transcriptionFailed(*failure);
  }
  session->decoding = options_.decoding;
  if (language) session->decoding.language = WhisperKitTranscriptionService::whisperLanguageCode(*language);
  if (transcriptionPrompt && !transcriptionPrompt->empty())
    if (const auto* tokenizer = session->pipeline->tokenizer()) {
      auto tokens = tokenizer->encode(*transcriptionPrompt);
      if (!tokens.empty()) session->decoding.promptTokens = std::move(tokens);
    }
  // This opens the gate for sendAudio(), so the decoding options must be complete by now; the jobs
  // read them without a lock.
  setState(StreamingConnectionState::connected());
}

void WhisperLiveTranscriptionService::sendAudio(const platform::Bytes& pcm) {
  std::shared_ptr<Session> s;
  {
    platform::MutexLock lock(mutex_);
    // Audio outside a connected, unfinished session is dropped silently, not queued.
    if (!session_ || session_->finishing || !std::holds_alternative<StreamingConnectionState::Connected>(state_.value)) return;
    s = session_;
  }
  // Cut and decoded on the decoder's strand: audio comes from the capture thread, the finish
  // from the main loop, and the session's audio state is touched by one job at a time.
  asio::post(decoder_, [run = pieceRun(s), pcm] {
    // Jobs already queued when the session is cancelled end here without touching its audio.
    if (run.session->cancelled->load()) return;
    try {
      // decode() blocks the strand until the piece is done; audio sent meanwhile waits as later
      // jobs and keeps its order.
      for (auto& piece : run.session->segmenter.push(run.session->samplesOf(pcm))) run.decode(std::move(piece), false);
    } catch (const std::exception& e) {  // the audio's conversion, or the voice-activity model
      run.deliver({}, e.what(), false);
    }
  });
}

void WhisperLiveTranscriptionService::finishAudio() {
  std::shared_ptr<Session> s;
  {
    platform::MutexLock lock(mutex_);
    if (!session_ || session_->finishing || !std::holds_alternative<StreamingConnectionState::Connected>(state_.value)) return;
    s = session_;
    // Set under the same lock as the check, so a second call returns above and the final job is
    // posted only once.
    s->finishing = true;
  }
  asio::post(decoder_, [run = pieceRun(s)] {
    auto& session = *run.session;
    if (session.cancelled->load()) return;
    try {
      // The resampler's held-back samples must reach the segmenter before finish() closes the last
      // piece, or the end of the speech would be cut off.
      if (session.resampler)
        for (auto& piece : session.segmenter.push(platform::whisperSamples(session.resampler->flush())))
          run.decode(std::move(piece), false);
    } catch (const std::exception& e) {
      return run.deliver({}, e.what(), true);
    }
    // An empty piece is passed on when nothing is left, because the `last` mark must still travel
    // through to delivered() for the end to be signalled.
    run.decode(session.segmenter.finish().value_or(std::vector<float>{}), true);
  });
}

void WhisperLiveTranscriptionService::disconnect() {
  {
    platform::MutexLock lock(mutex_);
    if (session_) {
      // A finishing session runs on to its last words; anything else stops here.
      if (!session_->finishing) session_->cancelled->store(true);
      session_.reset();
    }
  }
  // For a finishing session the state changes at once, while its last words and the ended signal
  // still follow.
  setState(StreamingConnectionState::disconnected());
}

// Copies what a job needs, so that it can run on the strand without touching the service, which
// may be gone by then.
WhisperLiveTranscriptionService::PieceRun WhisperLiveTranscriptionService::pieceRun(std::shared_ptr<Session> session) {
  return PieceRun{weak_from_this(), callbacks_, std::move(session), options_.threads, piecesDecoded_};
}

// An empty piece skips the engine and is not counted, but is still delivered for the sake of
// `last`. A cancelled run delivers nothing.
void WhisperLiveTranscriptionService::PieceRun::decode(std::vector<float> piece, bool last) const {
  std::string text;
  if (!session->cancelled->load() && !piece.empty()) {
    platform::WhisperRunControl control;
    control.cancelled = session->cancelled;
    control.threads = threads;
    try {
      for (const auto& segment : session->pipeline->decode(piece, session->decoding, control)) text += segment.text;
      ++*decoded;
    } catch (const platform::WhisperCancelledError&) {
      return;
    } catch (const std::exception& e) {
      return deliver({}, std::string(e.what()), last);
    }
  }
  deliver(std::move(text), std::nullopt, last);
}

void WhisperLiveTranscriptionService::PieceRun::deliver(std::string text, std::optional<std::string> failure, bool last) const {
  // The service is only touched on its own executor, where it is also destroyed.
  asio::post(callbacks, [service = service, s = session, text = std::move(text), failure = std::move(failure), last] {
    auto self = service.lock();
    if (!self) return;
    if (failure) self->failed(s, *failure);
    else self->delivered(s, text, last);
  });
}

void WhisperLiveTranscriptionService::delivered(const std::shared_ptr<Session>& s, std::string text, bool last) {
  // A result may have been posted before the session was cancelled, so the flag is checked again
  // here.
  if (s->cancelled->load()) return;
  text = liveTrimmed(text);
  if (!text.empty()) {
    {
      platform::MutexLock lock(mutex_);
      // Pieces are joined by a single space: "Hello" followed by "there" gives "Hello there".
      fullTranscript_ += fullTranscript_.empty() ? text : " " + text;
    }
    finalSignal_.emit(text);
    if (auto d = delegate.lock()) d->didReceiveFinalTranscript(text);
  }
  if (!last) return;
  endedSignal_.emit();
  bool current = false;
  {
    platform::MutexLock lock(mutex_);
    // After disconnect() or a new connect() this session is no longer the current one, and its end
    // must not change a state that now belongs to another.
    current = session_ == s;
    if (current) session_.reset();
  }
  if (current) setState(StreamingConnectionState::disconnected());
}

void WhisperLiveTranscriptionService::failed(const std::shared_ptr<Session>& s, const std::string& reason) {
  // exchange() lets only the first failure through and cancels the session in the same step, so
  // remaining pieces are skipped and the delegate is told once. A session already cancelled fails
  // silently.
  if (s->cancelled->exchange(true)) return;
  bool current = false;
  {
    platform::MutexLock lock(mutex_);
    current = session_ == s;
    if (current) session_.reset();
  }
  if (current) setState(StreamingConnectionState::error(reason));
  if (auto d = delegate.lock()) d->didFail(TranscriptionError::transcriptionFailed(reason));
  // Whoever waits for the last words learns that none will come.
  if (s->finishing) endedSignal_.emit();
}

}  // namespace orvale
