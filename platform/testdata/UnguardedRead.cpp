// Compiled by the ThreadSafetyAnalysis test only (never built into a program): a member
// guarded by a mutex, read once under its lock and once without. The tree's flags must report
// the second read, or the locking rules written beside the state would be checked by nothing.

#include "platform/Mutex.h"

namespace {

class Counter {
public:
  int locked() {
    orvale::platform::MutexLock lock(mutex_);
    return count_;
  }
  int unlocked() { return count_; }

private:
  orvale::platform::Mutex mutex_;
  int count_ ORVALE_GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main() {
  Counter counter;
  return counter.locked() + counter.unlocked();
}
