#include "core/services/speech/SpeechRecognizerPool.h"

#include <condition_variable>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvale {

using Steady = std::chrono::steady_clock;

// Shared with the leases, which may outlive the pool object. The releaser thread is started
// with the first recogniser given back and ended by the destructor of the last owner (never
// the releaser itself, which holds no reference).
struct SpeechRecognizerPool::State {
  struct Idle {
    std::unique_ptr<platform::SpeechRecognizer> recognizer;
    bool heardLive = false;
    Steady::time_point releaseAt;
  };
  explicit State(Steady::duration keep) : keepIdleFor(keep) {}
  ~State() {
    {
      std::lock_guard lock(mutex);
      ending = true;
    }
    wake.notify_all();
    if (releaser.joinable()) releaser.join();
  }

  // Under `mutex`: starts the releaser when it is not running yet.
  void startReleaserLocked() {
    if (!releaser.joinable()) releaser = std::thread([this] { releaseIdle(); });
  }

  // Frees each idle recogniser at its time, until the state ends.
  void releaseIdle() {
    std::unique_lock lock(mutex);
    while (!ending) {
      if (idle.empty()) {
        wake.wait(lock);
        continue;
      }
      auto due = Steady::time_point::max();
      for (const auto& [key, entry] : idle) due = std::min(due, entry.releaseAt);
      if (Steady::now() < due) {
        wake.wait_until(lock, due);
        continue;
      }
      std::vector<std::unique_ptr<platform::SpeechRecognizer>> expired;
      for (auto it = idle.begin(); it != idle.end();) {
        if (it->second.releaseAt <= Steady::now()) {
          expired.push_back(std::move(it->second.recognizer));
          it = idle.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      expired.clear();  // freed outside the lock: a dictation starting meanwhile loads anew
#if defined(__GLIBC__)
      // The model's many small blocks leave the allocator's arenas holding most of what was
      // freed; without this the process keeps about half of it.
      ::malloc_trim(0);
#endif
      lock.lock();
    }
  }

  const Steady::duration keepIdleFor;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, Idle> idle;
  int loads = 0;
  bool ending = false;
  std::thread releaser;
};

SpeechRecognizerPool::SpeechRecognizerPool(std::chrono::milliseconds keepIdleFor)
    : state_(std::make_shared<State>(keepIdleFor)) {}

SpeechRecognizerPool::~SpeechRecognizerPool() = default;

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
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->idle.find(lease.key_); it != state_->idle.end()) {
      lease.recognizer_ = std::move(it->second.recognizer);
      lease.heardLive_ = it->second.heardLive;
      state_->idle.erase(it);
      return lease;
    }
  }
  lease.recognizer_ = std::make_unique<platform::SpeechRecognizer>(model);  // outside the lock: slow
  std::lock_guard lock(state_->mutex);
  ++state_->loads;
  return lease;
}

int SpeechRecognizerPool::loadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->loads;
}

int SpeechRecognizerPool::idleCount() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->idle.size());
}

void SpeechRecognizerPool::Lease::giveBack() {
  if (!recognizer_ || !pool_) return;
  // A recogniser given back mid-utterance (a cancelled session) is reset when next used:
  // beginning an utterance ends any open one.
  std::unique_ptr<platform::SpeechRecognizer> surplus;
  {
    std::lock_guard lock(pool_->mutex);
    auto [slot, added] = pool_->idle.try_emplace(key_);
    if (added) {
      slot->second = State::Idle{std::move(recognizer_), heardLive_, Steady::now() + pool_->keepIdleFor};
      pool_->startReleaserLocked();
    } else {
      surplus = std::move(recognizer_);
    }
  }
  pool_->wake.notify_all();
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
