#pragma once
// A chosen file as it arrives: a new private file (0600) under its own name in a fresh 0700
// folder of the app's temporary folder, written piece by piece, so that a file of any size
// is copied without being held in memory. Dropped before `finish`, it removes what it wrote
// and its folder: a failed or broken upload leaves nothing behind. The folder's name says
// which process made it, so that what a process killed mid-upload left is removed at the next
// start (`removeLeftovers`) while another process's uploads stay.

#include "platform/ui/FileImport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvale::ui {

class ImportedFileWriter {
public:
  // Makes the folder and the file for `name` (which must be an importable file name) under
  // `temporaryFolder`'s import folder; throws std::system_error when either cannot be made.
  ImportedFileWriter(const std::filesystem::path& temporaryFolder, std::string_view name);
  ~ImportedFileWriter();
  ImportedFileWriter(const ImportedFileWriter&) = delete;
  ImportedFileWriter& operator=(const ImportedFileWriter&) = delete;

  // Appends to the file; throws std::system_error (a full disk, above all).
  void write(const char* data, std::size_t size);
  // Closes the file and hands it over: it is no longer removed. Throws std::system_error
  // when the close fails (the file is removed then).
  ImportedFile finish();
  std::uint64_t bytesWritten() const { return written_; }

  // Removes every import folder under `temporaryFolder` that no running process owns (a
  // process that ended before its copy was finished or taken, killed above all); gives how
  // many went. Never throws.
  static std::size_t removeLeftovers(const std::filesystem::path& temporaryFolder);

private:
  void discard();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  int fd_ = -1;
  bool finished_ = false;
  std::uint64_t written_ = 0;
};

}  // namespace orvale::ui
