// The annotated mutex and its scoped lock: the lock is held for the guard's life and let go
// while it waits or after unlock(), and a wait ends at a notification or at its deadline.

#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace orvale::platform;
using namespace std::chrono_literals;

namespace {

struct Box {
  Mutex mutex;
  std::condition_variable changed;
  int value ORVALE_GUARDED_BY(mutex) = 0;
};

// Whether another thread can take the mutex now.
bool freeElsewhere(Mutex& mutex) {
  return std::async(std::launch::async, [&] {
           if (!mutex.try_lock()) return false;
           mutex.unlock();
           return true;
         })
      .get();
}

}  // namespace

TEST(Mutex, TheLockIsHeldForTheGuardsLifeAndLetGoByUnlock) {
  Box box;
  {
    MutexLock lock(box.mutex);
    EXPECT_FALSE(freeElsewhere(box.mutex));
    lock.unlock();
    EXPECT_TRUE(freeElsewhere(box.mutex));
    lock.lock();
    EXPECT_FALSE(freeElsewhere(box.mutex));
    box.value = 1;
  }
  EXPECT_TRUE(freeElsewhere(box.mutex));
}

TEST(Mutex, AWaitLetsTheLockGoUntilNotifiedOrItsDeadline) {
  Box box;
  std::thread writer([&] {
    MutexLock lock(box.mutex);  // taken only while the waiter waits
    box.value = 7;
    box.changed.notify_all();
  });
  {
    MutexLock lock(box.mutex);
    while (box.value == 0) lock.wait(box.changed);
    EXPECT_EQ(box.value, 7);
  }
  writer.join();

  MutexLock lock(box.mutex);
  const auto start = std::chrono::steady_clock::now();
  bool notified = true;
  while (notified && box.value == 7) notified = lock.waitFor(box.changed, 20ms);
  EXPECT_FALSE(notified);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_FALSE(lock.waitUntil(box.changed, std::chrono::steady_clock::now() + 1ms));
}
