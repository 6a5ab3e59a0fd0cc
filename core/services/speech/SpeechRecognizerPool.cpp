#include "core/services/speech/SpeechRecognizerPool.h"

#include "platform/Mutex.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>
#include <vector>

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
  // A load under way. Its members after `abandoned` change only under the pool's mutex.
  struct Loading {
    std::string key;
    const std::atomic<bool>* abandoned = nullptr;  // its holder's flag
    bool promised = false;  // a holder waits to take what this load brings
    bool ended = false;
    std::unique_ptr<platform::SpeechRecognizer> handedOn;  // for the holder waiting
  };

  explicit State(Steady::duration keep) : keepIdleFor(keep) {}
  ~State() {
    {
      platform::MutexLock lock(mutex);
      ending = true;
    }
    wake.notify_all();
    // No lease or pool is left to start it again: the releaser is this state's last user.
    if (releaser.joinable()) releaser.join();
  }

  // Keeps `recognizer` for the next holder of `key`, unless one is kept for it already: that
  // surplus one is returned, to be freed outside the lock.
  std::unique_ptr<platform::SpeechRecognizer> keepIdleLocked(const std::string& key,
                                                             std::unique_ptr<platform::SpeechRecognizer> recognizer,
                                                             bool heardLive) ORVALE_REQUIRES(mutex) {
    auto [slot, added] = idle.try_emplace(key);
    if (!added) return recognizer;
    slot->second = Idle{std::move(recognizer), heardLive, Steady::now() + keepIdleFor};
    if (!releaser.joinable()) releaser = std::thread([this] { releaseIdle(); });
    return nullptr;
  }

  // A load of `key` whose holder has given up and that no other holder waits for yet.
  std::shared_ptr<Loading> givenUpLoadLocked(const std::string& key) ORVALE_REQUIRES(mutex) {
    for (const auto& load : loading)
      if (load->key == key && !load->promised && load->abandoned->load()) return load;
    return nullptr;
  }

  // Frees each idle recogniser at its time, until the state ends.
  void releaseIdle() {
    platform::MutexLock lock(mutex);
    while (!ending) {
      if (idle.empty()) {
        lock.wait(wake);
        continue;
      }
      auto due = Steady::time_point::max();
      for (const auto& [key, entry] : idle) due = std::min(due, entry.releaseAt);
      if (Steady::now() < due) {
        lock.waitUntil(wake, due);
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
  mutable platform::Mutex mutex;
  std::condition_variable wake;       // the releaser's
  std::condition_variable loadEnded;  // holders waiting for a given-up load
  std::map<std::string, Idle> idle ORVALE_GUARDED_BY(mutex);
  std::vector<std::shared_ptr<Loading>> loading ORVALE_GUARDED_BY(mutex);
  int loads ORVALE_GUARDED_BY(mutex) = 0;
  bool ending ORVALE_GUARDED_BY(mutex) = false;
  // Started under `mutex`; joined by the destructor, when nothing else can start it.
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
  static const std::atomic<bool> keptToTheEnd{false};
  return acquire(model, keptToTheEnd);
}

SpeechRecognizerPool::Lease SpeechRecognizerPool::acquire(const platform::SpeechRecognizerModel& model,
                                                          const std::atomic<bool>& abandoned) {
  auto& pool = *state_;
  Lease lease;
  lease.pool_ = state_;
  lease.key_ = keyOf(model);
  auto mine = std::make_shared<State::Loading>();
  {
    platform::MutexLock lock(pool.mutex);
    for (;;) {
      if (abandoned) return Lease{};
      if (auto it = pool.idle.find(lease.key_); it != pool.idle.end()) {
        lease.recognizer_ = std::move(it->second.recognizer);
        lease.heardLive_ = it->second.heardLive;
        pool.idle.erase(it);
        return lease;
      }
      auto given = pool.givenUpLoadLocked(lease.key_);
      if (!given) break;
      // Loading beside it would take as long again and hold the memory twice.
      given->promised = true;
      while (!given->ended) lock.wait(pool.loadEnded);
      if (given->handedOn) {
        lease.recognizer_ = std::move(given->handedOn);
        return lease;
      }
      // That load failed: look again, and load when nothing else will come.
    }
    mine->key = lease.key_;
    mine->abandoned = &abandoned;
    pool.loading.push_back(mine);
  }

  std::unique_ptr<platform::SpeechRecognizer> loaded;
  std::exception_ptr failure;
  try {
    loaded = std::make_unique<platform::SpeechRecognizer>(model);  // outside the lock: slow
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_ptr<platform::SpeechRecognizer> surplus;  // freed after the lock is let go
  {
    platform::MutexLock lock(pool.mutex);
    std::erase(pool.loading, mine);
    mine->ended = true;
    if (loaded) ++pool.loads;
    if (loaded && abandoned) {
      if (mine->promised) mine->handedOn = std::move(loaded);
      else surplus = pool.keepIdleLocked(lease.key_, std::move(loaded), false);
    }
  }
  pool.loadEnded.notify_all();
  pool.wake.notify_all();
  if (failure) std::rethrow_exception(failure);
  if (!loaded) return Lease{};  // given up meanwhile: handed on or kept
  lease.recognizer_ = std::move(loaded);
  return lease;
}

int SpeechRecognizerPool::loadCount() const {
  platform::MutexLock lock(state_->mutex);
  return state_->loads;
}

int SpeechRecognizerPool::idleCount() const {
  platform::MutexLock lock(state_->mutex);
  return static_cast<int>(state_->idle.size());
}

int SpeechRecognizerPool::loadsUnderWay() const {
  platform::MutexLock lock(state_->mutex);
  return static_cast<int>(state_->loading.size());
}

void SpeechRecognizerPool::Lease::giveBack() {
  if (!recognizer_ || !pool_) return;
  // A recogniser given back mid-utterance (a cancelled session) is reset when next used:
  // beginning an utterance ends any open one.
  std::unique_ptr<platform::SpeechRecognizer> surplus;
  {
    platform::MutexLock lock(pool_->mutex);
    surplus = pool_->keepIdleLocked(key_, std::move(recognizer_), heardLive_);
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
