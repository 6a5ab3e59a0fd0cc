/*
 * Creates the file exclusively, so a path that is already taken counts as success and is never
 * opened.
 */
#include "platform/store/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvale::platform {

int createPrivateFileIfMissing(const std::filesystem::path& file) {
  struct stat info {};
  // lstat does not follow links, so a dangling symlink counts as present.
  if (::lstat(file.c_str(), &info) == 0) return 0;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  ::close(fd);
  return 0;
}

}  // namespace orvale::platform
