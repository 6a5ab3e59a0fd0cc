#pragma once
// The shared log file as two processes use it at once. Each record is appended by one
// write(2) to the file opened with O_APPEND, so lines never interleave; appenders hold a
// shared flock and rewriting (trimming) or removing holds the exclusive one, so no line
// appended during a trimming is lost. An appender that finds the file replaced or removed
// after it took the lock opens it again. Nothing here throws.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class SharedLogFile {
public:
  explicit SharedLogFile(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& path() const { return file_; }

  // Appends the bytes as one write, creating the file (mode 0600) when missing.
  bool append(std::string_view bytes) const noexcept;
  // The whole file; nothing when it is missing or cannot be read.
  std::optional<std::string> readAll() const noexcept;
  // Replaces the contents with transform(current contents) while no one appends; does
  // nothing when the file is missing. The file is rewritten in place, so appenders waiting
  // for the lock write after the new contents.
  bool rewrite(const std::function<std::string(std::string_view)>& transform) const noexcept;
  // Removes the file while no one appends.
  bool remove() const noexcept;
  // Size in bytes, 0 when there is no file.
  std::int64_t size() const noexcept;

  // The app group's folder, where both processes keep the shared log; nothing when this
  // user's folders cannot be made (a log then writes nowhere rather than failing its caller).
  static std::optional<std::filesystem::path> appGroupFolder() noexcept;

private:
  std::filesystem::path file_;
};

}  // namespace orvale
