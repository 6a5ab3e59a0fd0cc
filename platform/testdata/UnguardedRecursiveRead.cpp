// Compiled by the ThreadSafetyAnalysis test only (never built into a program): as
// UnguardedRead.cpp, for a member guarded by a mutex its holder may lock again. Read under the
// lock, under the lock taken twice, and once without: only the last may be reported.

#include "platform/Mutex.h"

namespace {

class Settings {
public:
  int locked() {
    orvale::platform::RecursiveMutexLock lock(mutex_);
    return value_ + nested();
  }
  int unlocked() { return value_; }

private:
  int nested() {
    orvale::platform::RecursiveMutexLock again(mutex_);  // a callback under the lock comes back in
    return value_;
  }
  orvale::platform::RecursiveMutex mutex_;
  int value_ ORVALE_GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main() {
  Settings settings;
  return settings.locked() + settings.unlocked();
}
