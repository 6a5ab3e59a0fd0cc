#pragma once
// The folders the processes share: the app-group container, the app's own support folder,
// a private temporary folder, and the folder of the keychain's sealing key. Folders are
// created 0700 and files 0600.

#include "platform/Bytes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvale::platform {

// A folder of the container that cannot be used as one: a symbolic link or a file stands in its
// place, or it cannot be made. what() keeps the system's wording; advice() is the line a user
// reads: which folder is wrong and what to do about it.
class PrivateFolderError : public std::system_error {
public:
  enum class Fault { symbolicLink, notAFolder, cannotMake };
  // `code` is the errno of a folder that cannot be made.
  PrivateFolderError(Fault fault, std::filesystem::path folder, int code = 0);
  Fault fault() const { return fault_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::string advice() const;

private:
  Fault fault_;
  std::filesystem::path folder_;
};

class ContainerPaths {
public:
  // Everything lives under `home`; the keychain's key folder defaults to home/"keys".
  explicit ContainerPaths(std::filesystem::path home, std::optional<std::filesystem::path> keyFolder = std::nullopt);

  // From the environment: ORVALE_HOME, else $XDG_DATA_HOME/orvale, else ~/.local/share/orvale;
  // the key folder is $XDG_CONFIG_HOME/orvale (else ~/.config/orvale) unless ORVALE_HOME is set.
  static ContainerPaths fromEnvironment();
  // The process-wide instance, made from the environment on first use.
  static ContainerPaths& shared();

  const std::filesystem::path& home() const { return home_; }
  // The shared container of an app group, for example "group.marrowfield.orvale".
  std::filesystem::path appGroupContainer(std::string_view groupIdentifier) const;
  std::filesystem::path appSupport() const;
  std::filesystem::path temporary() const;
  std::filesystem::path keyFolder() const;

  // Makes (or checks) every folder of the app group's container that its processes open as
  // they start, the container itself first. Throws PrivateFolderError naming the first folder
  // that cannot be used, so that a process can say so before it starts anything.
  void ensureAppGroupFolders(std::string_view groupIdentifier) const;
  // The same for the folders only the app opens: its support, temporary and key folders.
  void ensureAppFolders() const;

private:
  std::filesystem::path home_;
  std::filesystem::path keyFolder_;
};

// Creates the folder and its missing parents with mode 0700 (an existing folder is left as it
// is). Throws PrivateFolderError when the folder's own name is a symbolic link or a file, or
// when it cannot be made.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// Writes the file through a temporary sibling and a rename, mode 0600. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& file, const Bytes& contents);
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// The whole file, or nothing when it cannot be read.
std::optional<Bytes> readFileBytes(const std::filesystem::path& file);

// Creates a new empty file `prefix` + random + `extension` in `dir` with O_EXCL and mode 0600
// and returns its path; never reuses an existing name.
std::filesystem::path createUniqueFile(const std::filesystem::path& dir, std::string_view prefix,
                                       std::string_view extension);

}  // namespace orvale::platform
