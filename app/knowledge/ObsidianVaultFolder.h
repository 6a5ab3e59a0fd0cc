#pragma once
// Where a downloaded vault's notes live on this machine: one folder per vault directly inside
// the notes folder that ORVALE_NOTES_FOLDER names. The folder's name comes from the vault's
// published title, which is outside input, so it is made one safe path component ("../x",
// "/abs" or "" never lead anywhere but a folder of its own inside the notes folder), and the
// folder is made when the vault is downloaded. The note writer takes a vault's folder from
// here, so its writes stay below that folder.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale {

class ObsidianVaultFolderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ObsidianVaultFolder {
  static constexpr const char* kNotesFolderVariable = "ORVALE_NOTES_FOLDER";
  static constexpr std::string_view kUntitledName = "Untitled Vault";
  static constexpr std::size_t kMaxNameCharacters = 120;

  // The notes folder the environment names, when it is an existing folder.
  static std::optional<std::filesystem::path> notesFolder();

  // One path component for `title`: path separators and control characters become "-",
  // leading dots, dashes and spaces and trailing dots and spaces go, at most 120 characters;
  // nothing left gives "Untitled Vault".
  static std::string folderName(std::string_view title);

  // The folder `notes`/<folderName(title)>, made when missing (the notes folder itself must
  // exist). Throws ObsidianVaultFolderError when it cannot be made, or when what is there is a
  // link or not a folder.
  static std::filesystem::path make(const std::filesystem::path& notes, std::string_view title);

  // The real folder a vault's notes go into: `localPath` itself when it exists; a missing one
  // directly inside the notes folder is made (a vault recorded before its folder was). With a
  // notes folder set, a path anywhere else is refused. Throws ObsidianVaultFolderError.
  static std::filesystem::path writableRoot(const std::filesystem::path& localPath,
                                            const std::optional<std::filesystem::path>& notes);
};

}  // namespace orvale
