#include "platform/speech/SpeechRecognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>

#ifndef ORVALE_POCKETSPHINX_MODELDIR
#define ORVALE_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace orvale::platform {

namespace fs = std::filesystem;
using RecognizerErrorKind = SpeechRecognizerError::Kind;

std::optional<SpeechRecognizerModel> SpeechRecognizerModel::forLocale(std::string_view locale,
                                                                       std::optional<fs::path> modelRoot) {
  std::string normal;
  for (char c : locale) normal.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (normal != "en-us" && normal != "en") return std::nullopt;
  fs::path root = modelRoot.value_or(fs::path(ORVALE_POCKETSPHINX_MODELDIR)) / "en-us";
  return SpeechRecognizerModel{"en-US", root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict"};
}

bool SpeechRecognizerModel::isInstalled() const {
  std::error_code ec;
  return fs::is_directory(acousticModel, ec) && fs::is_regular_file(languageModel, ec) &&
         fs::is_regular_file(dictionary, ec);
}

struct SpeechRecognizer::Engine {
  ps_decoder_t* decoder = nullptr;
  ~Engine() {
    if (decoder != nullptr) ps_free(decoder);
  }
};

SpeechRecognizer::SpeechRecognizer(const SpeechRecognizerModel& model) : engine_(std::make_unique<Engine>()) {
  if (!model.isInstalled())
    throw SpeechRecognizerError(RecognizerErrorKind::modelMissing, "the speech model for " + model.locale + " is not installed");
  // One search pass, the one that runs as the audio comes, and the lattice's rescoring at the
  // end. The engine's default second pass searches the whole utterance again when it ends: it
  // cost 250 ms at the end of a 3.5 s sentence against 36 ms without it, a stop that waits on
  // audio heard long before, for a word error rate of 0.468 against 0.454 over twenty spoken
  // sentences.
  // The word-exit beam and the cap on active models per frame are narrower than the engine's
  // defaults (7e-29 and 30,000): the default kept so many unlikely word ends that the lattice
  // built when an utterance ends, and so the stop, took up to 128 ms (40 ms on average) for a
  // spoken sentence; with these 54 ms at most (22 on average), and the slowest 0.1 s of audio
  // while speaking costs less too. Over 122 spoken sentences (three voices) the word error rate
  // is 0.517 against 0.517 fed live and 0.622 against 0.635 in one pass.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-logfn",
                                 "/dev/null", "-samprate", "16000", "-fwdflat", "no", "-wbeam", "1e-24", "-maxhmmpf",
                                 "10000", nullptr);
  if (config == nullptr) throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser could not be configured");
  engine_->decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (engine_->decoder == nullptr)
    throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser could not load its model");
}

SpeechRecognizer::~SpeechRecognizer() {
  if (inUtterance_) ps_end_utt(engine_->decoder);
}

namespace {
std::string hypothesis(ps_decoder_t* decoder) {
  int32 score = 0;
  const char* hyp = ps_get_hyp(decoder, &score);
  return hyp == nullptr ? std::string() : std::string(hyp);
}
}  // namespace

std::string SpeechRecognizer::recognize(std::span<const std::int16_t> samples) {
  beginUtterance();
  if (!samples.empty() && ps_process_raw(engine_->decoder, samples.data(), samples.size(), FALSE, TRUE) < 0) {
    ps_end_utt(engine_->decoder);
    inUtterance_ = false;
    throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser failed on the audio");
  }
  return finishUtterance();
}

void SpeechRecognizer::beginUtterance() {
  if (inUtterance_) ps_end_utt(engine_->decoder);
  if (ps_start_utt(engine_->decoder) < 0)
    throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser could not start");
  inUtterance_ = true;
  lastPartial_.clear();
}

std::optional<std::string> SpeechRecognizer::feed(std::span<const std::int16_t> samples) {
  if (!inUtterance_) beginUtterance();
  if (samples.empty()) return std::nullopt;
  if (ps_process_raw(engine_->decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
    throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser failed on the audio");
  std::string hyp = hypothesis(engine_->decoder);
  if (hyp.empty() || hyp == lastPartial_) return std::nullopt;
  lastPartial_ = hyp;
  return hyp;
}

std::string SpeechRecognizer::finishUtterance() {
  if (!inUtterance_) return {};
  inUtterance_ = false;
  if (ps_end_utt(engine_->decoder) < 0)
    throw SpeechRecognizerError(RecognizerErrorKind::engineFailed, "the speech recogniser failed to finish");
  return hypothesis(engine_->decoder);
}

}  // namespace orvale::platform
