#pragma once
// A mutex and its scoped lock that carry clang's thread-safety annotations
// (platform/ThreadAnnotations.h), so that a member marked ORVALE_GUARDED_BY(mutex_) is checked
// at compile time to be touched only under the lock. std::mutex and std::lock_guard are not
// annotated in libstdc++; these are thin wrappers over them and cost nothing more.
//
//   mutable Mutex mutex_;
//   int count_ ORVALE_GUARDED_BY(mutex_) = 0;
//   ...
//   MutexLock lock(mutex_);
//   while (count_ == 0) lock.wait(changed_);  // a condition variable waits on the lock
//
// A wait's condition is written as a loop in the caller, not as a predicate lambda: the
// analysis checks a lambda on its own and cannot see that the lock is held inside it.

#include "platform/ThreadAnnotations.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvale::platform {

class ORVALE_CAPABILITY("mutex") Mutex {
public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ORVALE_ACQUIRE() { mutex_.lock(); }
  void unlock() ORVALE_RELEASE() { mutex_.unlock(); }
  bool try_lock() ORVALE_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to its end; it may let the mutex go for a while
// (unlock() and lock() again) and wait on a condition variable.
class ORVALE_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex& mutex) ORVALE_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() ORVALE_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ORVALE_ACQUIRE() { lock_.lock(); }
  void unlock() ORVALE_RELEASE() { lock_.unlock(); }

  // Lets the mutex go until `cv` is notified (or wakes spuriously), then holds it again.
  void wait(std::condition_variable& cv) { cv.wait(lock_); }
  // As wait(), at most until `deadline`; false when the deadline passed.
  template <class Clock, class Duration>
  bool waitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }
  template <class Rep, class Period>
  bool waitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& timeout) {
    return cv.wait_for(lock_, timeout) == std::cv_status::no_timeout;
  }

private:
  std::unique_lock<std::mutex> lock_;
};

// A mutex that its holder may lock again: for an object whose callbacks, run under its lock,
// may call back into it. The analysis checks it as a plain mutex within each function; a
// nested lock taken by a function called under it is not seen as a second one.
class ORVALE_CAPABILITY("mutex") RecursiveMutex {
public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ORVALE_ACQUIRE() { mutex_.lock(); }
  void unlock() ORVALE_RELEASE() { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

class ORVALE_SCOPED_CAPABILITY RecursiveMutexLock {
public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ORVALE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RecursiveMutexLock() ORVALE_RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

private:
  RecursiveMutex& mutex_;
};

}  // namespace orvale::platform
