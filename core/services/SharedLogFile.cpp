#include "core/services/SharedLogFile.h"

#include "core/Constants.h"
#include "platform/store/Containers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvale {

namespace {

constexpr int kOpenAttempts = 8;

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);  // closing also releases the flock
    fd_ = fd;
  }

private:
  int fd_;
};

bool lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when `fd` is still the file at `path` (not removed or replaced since it was opened).
bool isCurrent(int fd, const std::filesystem::path& path) {
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens the file and takes the lock, retrying when the file was swapped meanwhile.
Fd openLocked(const std::filesystem::path& path, int flags, int operation) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
    if (!fd) return Fd();
    if (!lock(fd.get(), operation)) return Fd();
    if (isCurrent(fd.get(), path)) return fd;
    if (!(flags & O_CREAT)) {
      // The file went away while we waited: there is nothing to work on unless it came back.
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return Fd();
    }
  }
  return Fd();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> readFrom(int fd) {
  std::string out;
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

}  // namespace

bool SharedLogFile::append(std::string_view bytes) const noexcept {
  Fd fd = openLocked(file_, O_WRONLY | O_APPEND | O_CREAT, LOCK_SH);
  if (!fd) return false;
  // One write of the whole line; O_APPEND places it at the end atomically. A regular file
  // takes less than the whole only when the disk is full, and then the rest follows.
  return writeAll(fd.get(), bytes);
}

std::optional<std::string> SharedLogFile::readAll() const noexcept {
  try {
    Fd fd = openLocked(file_, O_RDONLY, LOCK_SH);
    if (!fd) return std::nullopt;
    return readFrom(fd.get());
  } catch (...) {  // allocation failure
    return std::nullopt;
  }
}

bool SharedLogFile::rewrite(const std::function<std::string(std::string_view)>& transform) const noexcept {
  try {
    Fd fd = openLocked(file_, O_RDWR, LOCK_EX);
    if (!fd) return false;
    auto current = readFrom(fd.get());
    if (!current) return false;
    const std::string replacement = transform(*current);
    if (::ftruncate(fd.get(), 0) != 0) return false;
    if (::lseek(fd.get(), 0, SEEK_SET) < 0) return false;
    return writeAll(fd.get(), replacement);
  } catch (...) {
    return false;
  }
}

bool SharedLogFile::remove() const noexcept {
  Fd fd = openLocked(file_, O_RDONLY, LOCK_EX);
  if (!fd) return false;
  return ::unlink(file_.c_str()) == 0;
}

std::int64_t SharedLogFile::size() const noexcept {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::filesystem::path> SharedLogFile::appGroupFolder() noexcept {
  try {
    return platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orvale
