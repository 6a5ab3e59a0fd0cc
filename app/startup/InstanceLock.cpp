/*
 * Takes the lock without waiting; a failure at any step leaves held() false instead of throwing.
 */
#include "app/startup/InstanceLock.h"

#include "platform/store/Containers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace orvale {

InstanceLock::InstanceLock(const std::filesystem::path& file) {
  try {
    platform::ensurePrivateDirectory(file.parent_path());
  } catch (...) {
    return;
  }
  // Without O_CLOEXEC, a launched program could keep the lock after this process ends.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  int rc;
  do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
}

InstanceLock::~InstanceLock() {
  // Closing drops the lock; the file stays.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvale
