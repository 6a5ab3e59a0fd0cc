/*
 * Turns text into 16-bit samples with espeak-ng and hands them to an audio output. The samples
 * arrive through a callback, which appends them to whichever buffer synthesisSink points at.
 * speak() numbers each request and posts a job to one shared strand; the job compares its number
 * with the current one before and after synthesis, so a later speak() or stopSpeaking() ends it as
 * stopped. Jobs share ownership of the state, so it stays valid for them after the synthesizer is
 * destroyed.
 */
#include "platform/audio/SpeechSynthesizer.h"

#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <espeak-ng/speak_lib.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace orvale::platform {

namespace asio = boost::asio;

namespace {

// The library's state is global: every call into it holds this lock. Constant-initialised, so
// it exists before any static constructor could use it.
constinit Mutex libraryMutex;
// Zero means not started. It is set only once the library has reported a positive rate, so a
// failed start is tried again by the next call.
int librarySampleRate ORVALE_GUARDED_BY(libraryMutex) = 0;
// Points at the samples of the synthesize() call in progress, and is null between calls.
std::vector<std::int16_t>* synthesisSink ORVALE_GUARDED_BY(libraryMutex) = nullptr;

// The library calls it from inside espeak_Synth, which runs under the lock.
int collect(short* wav, int count, espeak_EVENT*) ORVALE_REQUIRES(libraryMutex) {
  // The library passes a null buffer to mark the end of synthesis. Returning 0 asks it to go on; 1
  // would abort.
  if (wav != nullptr && count > 0 && synthesisSink != nullptr) synthesisSink->insert(synthesisSink->end(), wav, wav + count);
  return 0;
}

int initialiseLocked() ORVALE_REQUIRES(libraryMutex) {
  if (librarySampleRate == 0) {
    // In synchronous mode the library plays nothing itself: it gives the samples to the callback.
    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) throw std::runtime_error("espeak-ng cannot start");
    espeak_SetSynthCallback(collect);
    librarySampleRate = rate;
  }
  return librarySampleRate;
}

std::string normalisedLanguage(std::string code) {
  // "fr_FR" becomes "fr-fr". The unsigned parameter matters, since std::tolower is undefined for
  // negative values, which bytes above 127 could give as plain char.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) {
    return c == '_' ? '-' : static_cast<char>(std::tolower(c));
  });
  return code;
}

auto& synthesisStrand() {
  // Made on first use and shared by all synthesizers, so their jobs run one at a time.
  static auto strand = asio::make_strand(sharedPool());
  return strand;
}

}  // namespace

struct SpeechSynthesizer::State {
  std::shared_ptr<AudioOutput> output;
  Mutex mutex;  // generation and the start of a playback, against stopSpeaking()
  // Raised by each speak() and stopSpeaking(); a job is current while the number it captured still
  // equals this.
  std::uint64_t generation ORVALE_GUARDED_BY(mutex) = 0;
};

SpeechSynthesizer::SpeechSynthesizer(std::shared_ptr<AudioOutput> output) : state_(std::make_shared<State>()) {
  state_->output = output ? std::move(output) : std::make_shared<PulseAudioOutput>();
}

SpeechSynthesizer::~SpeechSynthesizer() { stopSpeaking(); }

std::vector<SpeechVoice> SpeechSynthesizer::speechVoices() {
  MutexLock lock(libraryMutex);
  initialiseLocked();
  std::vector<SpeechVoice> voices;
  // The array belongs to the library and ends with a null pointer, so the strings are copied out
  // while the lock is held.
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  for (; list != nullptr && *list != nullptr; ++list) {
    const espeak_VOICE* v = *list;
    // languages: a priority byte, then a language name, repeated; the first is the main one.
    std::string language = v->languages != nullptr && v->languages[0] != 0 ? std::string(v->languages + 1) : "";
    voices.push_back(SpeechVoice{v->identifier != nullptr ? v->identifier : "", v->name != nullptr ? v->name : "",
                                 normalisedLanguage(language)});
  }
  return voices;
}

std::optional<SpeechVoice> SpeechSynthesizer::voiceWithIdentifier(const std::string& identifier) {
  for (auto& v : speechVoices())
    if (v.identifier == identifier) return v;
  return std::nullopt;
}

std::optional<SpeechVoice> SpeechSynthesizer::voiceForLanguage(const std::string& code) {
  const std::string wanted = normalisedLanguage(code);
  // Without this, an empty code would match a voice that lists no language, whose language is
  // empty too.
  if (wanted.empty()) return std::nullopt;
  auto voices = speechVoices();
  for (auto& v : voices)
    if (v.language == wanted) return v;
  // Three passes, from exact to loose: "fr_CA" looks for "fr-ca", then "fr", then the first voice
  // whose part before the dash is "fr". With no dash, find() gives npos and substr() keeps the
  // whole code.
  const std::string primary = wanted.substr(0, wanted.find('-'));
  for (auto& v : voices)
    if (v.language == primary) return v;
  for (auto& v : voices)
    if (v.language.substr(0, v.language.find('-')) == primary) return v;
  return std::nullopt;
}

int SpeechSynthesizer::wordsPerMinute(float rate) { return static_cast<int>(std::lround(80 + 190 * rate)); }

SpeechSynthesizer::Synthesized SpeechSynthesizer::synthesize(const SpeechUtterance& utterance) {
  // Voice, parameters and sink are global to the library, so the lock is held from the first
  // setting to the last sample.
  MutexLock lock(libraryMutex);
  Synthesized out;
  out.sampleRate = initialiseLocked();
  bool voiceSet = false;
  if (utterance.voice) {
    voiceSet = espeak_SetVoiceByName(utterance.voice->identifier.c_str()) == EE_OK ||
               espeak_SetVoiceByName(utterance.voice->name.c_str()) == EE_OK;
  }
  // Tried after the identifier and the name. It is set explicitly because the library would
  // otherwise keep the voice of the previous utterance.
  if (!voiceSet) espeak_SetVoiceByName("en");
  espeak_SetParameter(espeakRATE, wordsPerMinute(utterance.rate), 0);
  // A multiplier of 1.0 gives 50, 1.5 gives 75, and 2.0 or more stays at 100. The last argument,
  // 0, makes the value absolute rather than relative to the current one.
  espeak_SetParameter(espeakPITCH, std::clamp(static_cast<int>(std::lround(50 * utterance.pitchMultiplier)), 0, 100), 0);
  espeak_SetParameter(espeakVOLUME, std::max(0, static_cast<int>(std::lround(100 * utterance.volume))), 0);
  synthesisSink = &out.samples;
  // The size includes the terminating zero byte.
  auto rc = espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                         nullptr, nullptr);
  espeak_Synchronize();
  // Cleared before the result is checked, so the throw below cannot leave a pointer to a destroyed
  // vector.
  synthesisSink = nullptr;
  if (rc != EE_OK) throw std::runtime_error("espeak-ng could not synthesise the text");
  return out;
}

void SpeechSynthesizer::speak(SpeechUtterance utterance, AudioOutput::Completion done) {
  std::uint64_t generation = 0;
  {
    MutexLock lock(state_->mutex);
    generation = ++state_->generation;
  }
  asio::post(synthesisStrand(), [state = state_, generation, utterance = std::move(utterance), done = std::move(done)] {
    {
      MutexLock lock(state->mutex);
      // Spares a superseded request its synthesis. The lock is released before synthesis starts,
      // so stopSpeaking() need not wait for it.
      if (state->generation != generation) return done(PlaybackEnd::stopped, "");
    }
    Synthesized speech;
    try {
      speech = synthesize(utterance);
    } catch (const std::exception& e) {
      return done(PlaybackEnd::failed, e.what());
    }
    // Held across both the check and play(): stopSpeaking() either raises the number first, and
    // nothing plays, or comes after and stops the playback that began.
    MutexLock lock(state->mutex);
    if (state->generation != generation) return done(PlaybackEnd::stopped, "");
    state->output->play(std::move(speech.samples), speech.sampleRate, done);
  });
}

void SpeechSynthesizer::stopSpeaking() {
  MutexLock lock(state_->mutex);
  ++state_->generation;
  state_->output->stop();
}

}  // namespace orvale::platform
