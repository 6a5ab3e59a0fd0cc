#include "platform/ui/ImportedFileWriter.h"

#include "platform/store/Containers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvale::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileImportFolder = "FileImports";
constexpr std::string_view kImportPrefix = "import-";

// A process as its folders name it: its id and when it started (clock ticks since boot), so
// that a later process given the same id is not taken for it.
std::string processStamp(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The fields after the command's name, which may hold spaces and parentheses; the start
  // time is the 22nd field, the 20th after the name.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  if (!fields || field.empty()) return {};
  return std::to_string(pid) + "." + field;
}

// A fresh 0700 folder under `parent` (mkdtemp), for one imported file, named for this process.
fs::path makeImportFolder(const fs::path& parent) {
  platform::ensurePrivateDirectory(parent);
  std::string pattern = (parent / (std::string(kImportPrefix) + processStamp(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  return pattern;
}

// Whether the process an import folder's name gives still runs; a name without one (an
// earlier version's) has none.
bool ownerRuns(std::string_view name) {
  name.remove_prefix(kImportPrefix.size());
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos) return false;
  const std::string stamp(name.substr(0, dash));
  const auto dot = stamp.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  pid_t pid = 0;
  for (char c : stamp.substr(0, dot)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return false;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && processStamp(pid) == stamp;
}

}  // namespace

ImportedFileWriter::ImportedFileWriter(const fs::path& temporaryFolder, std::string_view name) {
  if (!isImportableFileName(name)) throw std::invalid_argument("The file's name cannot be used.");
  folder_ = makeImportFolder(temporaryFolder / kFileImportFolder);
  path_ = folder_ / fs::path(std::string(name));
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    const int e = errno;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    throw std::system_error(e, std::generic_category(), "open " + path_.string());
  }
}

ImportedFileWriter::~ImportedFileWriter() {
  if (!finished_) discard();
}

void ImportedFileWriter::write(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "write " + path_.string());
    done += static_cast<std::size_t>(n);
  }
  written_ += size;
}

ImportedFile ImportedFileWriter::finish() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int e = errno;
    discard();
    throw std::system_error(e, std::generic_category(), "close " + path_.string());
  }
  finished_ = true;
  return ImportedFile{path_};
}

std::size_t ImportedFileWriter::removeLeftovers(const fs::path& temporaryFolder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temporaryFolder / kFileImportFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kImportPrefix) || ownerRuns(name)) continue;
    std::error_code ignored;
    // remove_all takes a link away as a link: nothing outside the folder is touched.
    if (fs::remove_all(it->path(), ignored) > 0) ++removed;
  }
  return removed;
}

void ImportedFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace orvale::ui
