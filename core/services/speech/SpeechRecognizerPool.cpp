#include "core/services/speech/SpeechRecognizerPool.h"
#include "platform/Mutex.h"

namespace orvale {

struct SpeechRecognizerPool::State {
  struct Idle {
    std::unique_ptr<platform::SpeechRecognizer> recognizer;
    bool heardLive = false;
  };
  platform::Mutex mutex;
  std::map<std::string, Idle> idle ORVALE_GUARDED_BY(mutex);
  int loads ORVALE_GUARDED_BY(mutex) = 0;
};

SpeechRecognizerPool::SpeechRecognizerPool() : state_(std::make_shared<State>()) {}

SpeechRecognizerPool& SpeechRecognizerPool::shared() {
  static auto* pool = new SpeechRecognizerPool();  // outlives every lease, also at exit
  return *pool;
}

namespace {
std::string keyOf(const platform::SpeechRecognizerModel& m) {
  return m.acousticModel.string() + '\n' + m.languageModel.string() + '\n' + m.dictionary.string();
}
}  // namespace

SpeechRecognizerPool::Lease SpeechRecognizerPool::acquire(const platform::SpeechRecognizerModel& model) {
  Lease lease;
  lease.pool_ = state_;
  lease.key_ = keyOf(model);
  {
    platform::MutexLock lock(state_->mutex);
    if (auto it = state_->idle.find(lease.key_); it != state_->idle.end()) {
      lease.recognizer_ = std::move(it->second.recognizer);
      lease.heardLive_ = it->second.heardLive;
      state_->idle.erase(it);
      return lease;
    }
  }
  lease.recognizer_ = std::make_unique<platform::SpeechRecognizer>(model);  // outside the lock: slow
  platform::MutexLock lock(state_->mutex);
  ++state_->loads;
  return lease;
}

int SpeechRecognizerPool::loadCount() const {
  platform::MutexLock lock(state_->mutex);
  return state_->loads;
}

void SpeechRecognizerPool::Lease::giveBack() {
  if (!recognizer_ || !pool_) return;
  // A recogniser given back mid-utterance (a cancelled session) is reset when next used:
  // beginning an utterance ends any open one.
  std::unique_ptr<platform::SpeechRecognizer> surplus;
  {
    platform::MutexLock lock(pool_->mutex);
    auto [slot, added] = pool_->idle.try_emplace(key_);
    if (added)
      slot->second = State::Idle{std::move(recognizer_), heardLive_};
    else
      surplus = std::move(recognizer_);
  }
  pool_.reset();
}  // a surplus recogniser is freed here, outside the lock

SpeechRecognizerPool::Lease& SpeechRecognizerPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    giveBack();
    recognizer_ = std::move(other.recognizer_);
    heardLive_ = other.heardLive_;
    pool_ = std::move(other.pool_);
    key_ = std::move(other.key_);
  }
  return *this;
}

SpeechRecognizerPool::Lease::~Lease() { giveBack(); }

}  // namespace orvale
