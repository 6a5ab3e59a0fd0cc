#include "platform/ui/ImportedFileWriter.h"

#include "platform/store/Containers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvale::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileImportFolder = "FileImports";

// A fresh 0700 folder under `parent` (mkdtemp), for one imported file.
fs::path makeImportFolder(const fs::path& parent) {
  platform::ensurePrivateDirectory(parent);
  std::string pattern = (parent / "import-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  return pattern;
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

void ImportedFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace orvale::ui
