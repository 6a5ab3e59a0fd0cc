/*
 * Resolves the folders the processes share from the environment, and creates them and their files
 * with modes that keep other users out. The accessors of ContainerPaths join a name to the home or
 * key folder and pass the result through ensurePrivateDirectory(), so a returned path has just
 * been checked or made. A folder that cannot be used surfaces as PrivateFolderError, which carries
 * both an errno and advice for the user. The file helpers below run the same check on the parent
 * folder before they create anything.
 */
#include "platform/store/Containers.h"

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {
// A variable that is set but empty counts as unset, so the callers fall through to their next
// choice.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

fs::path userHome() {
  if (auto h = env("HOME")) return *h;
  return fs::path("/tmp");
}

// Reads errno as the failed call left it, so nothing that may change errno belongs between that
// call and this one.
[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, const void* data, std::size_t size, const fs::path& file) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take only part of the data; the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write " + file.string());
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

namespace {
// The link and not-a-folder faults are found by looking, not by a failing call, so they get a
// fitting errno here; only cannotMake passes on the caller's code.
int containersErrorCode(PrivateFolderError::Fault fault, int code) {
  switch (fault) {
    case PrivateFolderError::Fault::symbolicLink: return ELOOP;
    case PrivateFolderError::Fault::notAFolder: return ENOTDIR;
    case PrivateFolderError::Fault::cannotMake: return code;
  }
  return code;
}

std::string containersErrorText(PrivateFolderError::Fault fault, const fs::path& folder) {
  switch (fault) {
    case PrivateFolderError::Fault::symbolicLink: return folder.string() + " is a symbolic link, not a private folder";
    case PrivateFolderError::Fault::notAFolder: return folder.string() + " is not a folder";
    case PrivateFolderError::Fault::cannotMake: return "mkdir " + folder.string();
  }
  return folder.string();
}
}  // namespace

// The base class is initialised first and still reads `folder`; only after that is it moved into
// folder_.
PrivateFolderError::PrivateFolderError(Fault fault, fs::path folder, int code)
    : std::system_error(containersErrorCode(fault, code), std::generic_category(), containersErrorText(fault, folder)),
      fault_(fault),
      folder_(std::move(folder)) {}

std::string PrivateFolderError::advice() const {
  const std::string name = folder_.string();
  switch (fault_) {
    case Fault::symbolicLink:
      return name + " is a symbolic link where Orvale keeps a folder of its own: move it away and start again; "
                    "Orvale makes the folder anew.";
    case Fault::notAFolder:
      return name + " is a file where Orvale keeps a folder of its own: move it away and start again; "
                    "Orvale makes the folder anew.";
    case Fault::cannotMake:
      // Leaves the switch for the text below, which adds the system's reason from the stored
      // errno.
      break;
  }
  return "the folder " + name + " cannot be made (" + std::strerror(code().value()) +
         "): check that this user may write to " + folder_.parent_path().string() + " and start again.";
}

// home_ is declared before keyFolder_ and so is set first; the default must use the member,
// because the parameter has been moved from by then.
ContainerPaths::ContainerPaths(fs::path home, std::optional<fs::path> keyFolder)
    : home_(std::move(home)), keyFolder_(keyFolder ? *keyFolder : home_ / "keys") {}

ContainerPaths ContainerPaths::fromEnvironment() {
  if (auto h = env("ORVALE_HOME")) return ContainerPaths(fs::path(*h));
  // Data and config fall back separately: with XDG_DATA_HOME=/d, no XDG_CONFIG_HOME and HOME=/h,
  // the home is /d/orvale and the key folder /h/.config/orvale.
  fs::path data = env("XDG_DATA_HOME") ? fs::path(*env("XDG_DATA_HOME")) : userHome() / ".local" / "share";
  fs::path config = env("XDG_CONFIG_HOME") ? fs::path(*env("XDG_CONFIG_HOME")) : userHome() / ".config";
  return ContainerPaths(data / "orvale", config / "orvale");
}

ContainerPaths& ContainerPaths::shared() {
  // Never destroyed: work still running on other threads while the process exits (the shared
  // log's writer) may still ask for a container.
  static ContainerPaths* paths = new ContainerPaths(fromEnvironment());
  return *paths;
}

fs::path ContainerPaths::appGroupContainer(std::string_view groupIdentifier) const {
  auto dir = home_ / std::string(groupIdentifier);
  ensurePrivateDirectory(dir);
  return dir;
}

fs::path ContainerPaths::appSupport() const {
  auto dir = home_ / "app-support";
  ensurePrivateDirectory(dir);
  return dir;
}

fs::path ContainerPaths::temporary() const {
  auto dir = home_ / "tmp";
  ensurePrivateDirectory(dir);
  return dir;
}

fs::path ContainerPaths::keyFolder() const {
  ensurePrivateDirectory(keyFolder_);
  return keyFolder_;
}

void ContainerPaths::ensureAppGroupFolders(std::string_view groupIdentifier) const {
  // The container is checked before the folder inside it, so a link in the container's place is
  // reported under its own name.
  const fs::path container = appGroupContainer(groupIdentifier);
  ensurePrivateDirectory(container / std::string(DarwinNotificationCenter::kFolderName));
}

void ContainerPaths::ensureAppFolders() const {
  // Called for their checks alone; the returned paths are dropped, and the first unusable folder
  // ends the sequence with its exception.
  appSupport();
  temporary();
  keyFolder();
}

namespace {
// `dir` and its missing parents; an existing parent may be anything that leads to a folder
// (the user's own home may be reached through a link).
void makeDirectories(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  if (dir.has_parent_path() && dir.parent_path() != dir) makeDirectories(dir.parent_path());
  // EEXIST is accepted because another process may make the folder between the check and this
  // call. A file in a parent's place also gives EEXIST, but the next level then fails: for
  // plain/home with a file `plain`, mkdir of plain/home gives ENOTDIR and is reported.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw PrivateFolderError(PrivateFolderError::Fault::cannotMake, dir, errno);
}
}  // namespace

void ensurePrivateDirectory(const fs::path& dir) {
  // A bare file name has an empty parent path, which means the current folder, so there is nothing
  // to make.
  if (dir.empty()) return;
  // The folder itself must be a folder: a link put in its place would send what is written
  // there outside the container.
  std::error_code ec;
  // symlink_status() looks at the name itself; status() would follow a link and report its target.
  auto status = fs::symlink_status(dir, ec);
  if (fs::is_symlink(status))
    throw PrivateFolderError(PrivateFolderError::Fault::symbolicLink, dir);
  if (fs::exists(status) && !fs::is_directory(status)) throw PrivateFolderError(PrivateFolderError::Fault::notAFolder, dir);
  makeDirectories(dir);
}

void writeFileAtomically(const fs::path& file, const Bytes& contents) {
  writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

void writeFileAtomically(const fs::path& file, std::string_view contents) {
  ensurePrivateDirectory(file.parent_path());
  fs::path tmp = file;
  // The temporary file is a sibling because rename() replaces a file in one step only within one
  // file system.
  tmp += ".tmp-" + UUID::random().uuidString();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno("open " + tmp.string());
  try {
    writeAll(fd, contents.data(), contents.size(), tmp);
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) throwErrno("fsync " + tmp.string());
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    // unlink() may overwrite errno, and the exception has to report why the rename failed.
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    throwErrno("rename " + file.string());
  }
}

// An empty file gives empty Bytes, which differs from the nullopt of a file that cannot be opened.
std::optional<Bytes> readFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

fs::path createUniqueFile(const fs::path& dir, std::string_view prefix, std::string_view extension) {
  ensurePrivateDirectory(dir);
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = dir / (std::string(prefix) + UUID::random().uuidString() + std::string(extension));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a name already taken is worth another random name; other errors would just repeat.
    if (errno != EEXIST) throwErrno("create " + candidate.string());
  }
  throw std::system_error(EEXIST, std::generic_category(), "no unique file name in " + dir.string());
}

}  // namespace orvale::platform
