#pragma once
// Loaded on-device recognisers kept for reuse. Loading a model takes a good part of a second,
// and a service object is made for every dictation, so a finished recogniser goes back here
// and the next dictation in the same language starts at once. One idle recogniser is kept per
// model; any number can be out at the same time.
//
// A recogniser holds about 90 MiB (the US English model: its lexicon tree, language model and
// acoustic tables). One left idle for `keepIdleFor` is freed, and the allocator is asked to
// give the freed memory back to the system, so a process that has stopped dictating returns
// to about what it uses without dictation. The next dictation then loads the model again when
// its live service connects: a keyboard dictation holds its first audio meanwhile, the app's
// own live dictation starts recording once the service has connected.
//
// A holder may give up while its model loads (a dictation stopped before its live service has
// connected). It says so through the flag it handed to acquire(); the load then runs on, and
// what it loads goes to the next holder of the model, who waits for it instead of loading a
// second recogniser beside it.

#include "platform/speech/SpeechRecognizer.h"

#include <chrono>
#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace orvale {

class SpeechRecognizerPool {
  struct State;

public:
  // One recogniser for the holder's sole use; it goes back to the pool when the lease ends.
  class Lease {
  public:
    Lease() = default;
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    platform::SpeechRecognizer& operator*() const { return *recognizer_; }
    platform::SpeechRecognizer* operator->() const { return recognizer_.get(); }
    explicit operator bool() const { return recognizer_ != nullptr; }

    // Live recognition normalises the audio with a running estimate that starts from the
    // model's defaults and improves with every live utterance, so a recogniser's first live
    // utterance is heard worse than a whole recording. The flag travels with the recogniser.
    bool hasHeardLiveAudio() const { return heardLive_; }
    void markHeardLiveAudio() { heardLive_ = true; }

  private:
    friend class SpeechRecognizerPool;
    void giveBack();
    std::unique_ptr<platform::SpeechRecognizer> recognizer_;
    bool heardLive_ = false;
    std::shared_ptr<State> pool_;
    std::string key_;
  };

  // How long the process's pool keeps an idle recogniser: a run of dictations shares one load.
  static constexpr std::chrono::seconds kKeepIdleFor{60};

  explicit SpeechRecognizerPool(std::chrono::milliseconds keepIdleFor = kKeepIdleFor);
  ~SpeechRecognizerPool();
  SpeechRecognizerPool(const SpeechRecognizerPool&) = delete;
  SpeechRecognizerPool& operator=(const SpeechRecognizerPool&) = delete;

  // The process's pool.
  static SpeechRecognizerPool& shared();

  // An idle recogniser for the model, the one a holder who gave up is still loading, or a newly
  // loaded one. Blocks while loading; call it on a worker. Throws platform::SpeechRecognizerError.
  Lease acquire(const platform::SpeechRecognizerModel& model);
  // As above, for a holder that may give up while the model loads by setting `abandoned` (which
  // must outlive the call and, once set, stay set). Given up by the end of the load, the
  // recogniser goes to the pool (to a holder waiting for it) and the lease returned is empty;
  // given up before, nothing is loaded.
  Lease acquire(const platform::SpeechRecognizerModel& model, const std::atomic<bool>& abandoned);

  // How many recognisers this pool has loaded so far.
  int loadCount() const;
  // How many loaded recognisers wait here for a holder.
  int idleCount() const;
  // How many loads are under way.
  int loadsUnderWay() const;

private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale
