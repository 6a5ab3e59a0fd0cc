#pragma once
// One app per home: an exclusive `flock` on a lock file in the app's support folder, held for
// the life of the process (the kernel lets it go when the process ends, however it ends).

#include <filesystem>

namespace orvale {

class InstanceLock {
public:
  static constexpr const char* kFileName = "orvale.lock";

  // Tries to take the lock; `held()` says whether it did.
  explicit InstanceLock(const std::filesystem::path& file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return held_; }

private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace orvale
