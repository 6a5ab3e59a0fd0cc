/*
 * Builds and looks up the file names under which shared items lie in the shared folder. The three
 * functions that return a path check the identifier's form first and return nothing when it fails.
 * Extensions pass through one common rule, both when a name is made and when a file is looked for.
 * Nothing here creates or opens a file.
 */
#include "core/models/ShareContentConstants.h"

#include "platform/UUID.h"

#include <system_error>

namespace orvale::ShareContentConstants {

bool isValidItemIdentifier(std::string_view identifier) {
  // Canonical UUID text has 36 characters, the length at which sharedItemFilePath splits its id.
  return identifier.size() == 36 && platform::UUID::parse(identifier).has_value();
}

namespace {

// 1 to 10 ASCII letters or digits: the only extensions a shared item's file may have.
bool shareUsableExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 10) return false;
  for (char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string storedFileName(std::string_view identifier, SharedContentType type, std::string_view extension) {
  std::string_view ext = extension;
  if (!shareUsableExtension(ext)) {
    // Reached for an empty extension as well, which is how textFilePath gets "txt".
    switch (type) {
      case SharedContentType::audio: ext = "m4a"; break;
      case SharedContentType::image: ext = "jpg"; break;
      case SharedContentType::pdf: ext = "pdf"; break;
      case SharedContentType::text: ext = "txt"; break;
      case SharedContentType::url: ext = "txt"; break;
    }
  }
  // The identifier is not checked here; a caller holding one from outside must do that first, as
  // textFilePath does.
  return std::string(identifier) + "." + std::string(ext);
}

std::optional<std::filesystem::path> findSharedFile(const std::filesystem::path& sharedFolder,
                                                    std::string_view identifier) {
  if (!isValidItemIdentifier(identifier)) return std::nullopt;
  std::error_code ec;
  // With the error_code overloads a missing or unreadable folder ends the loop instead of
  // throwing.
  for (std::filesystem::directory_iterator it(sharedFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // Exactly "<id>.<ext>", and only a regular file: not "<id>x.m4a", a link or a folder.
    const std::string name = it->path().filename().string();
    // The size test demands at least one character after the dot and also keeps the index that
    // follows it in range. The prefix comparison is case-sensitive.
    if (!name.starts_with(identifier) || name.size() <= identifier.size() + 1 || name[identifier.size()] != '.') continue;
    if (!shareUsableExtension(std::string_view(name).substr(identifier.size() + 1))) continue;
    std::error_code kind;
    // symlink_status describes the link itself, where status would follow it and report its target
    // as a regular file.
    if (std::filesystem::symlink_status(it->path(), kind).type() == std::filesystem::file_type::regular && !kind)
      return it->path();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> sharedItemFilePath(const std::filesystem::path& sharedFolder, std::string_view fileId) {
  if (fileId.size() < 36 || !isValidItemIdentifier(fileId.substr(0, 36))) return std::nullopt;
  const auto extension = fileId.substr(36);
  // A bare identifier is accepted; a lone trailing dot is not, since the extension after it is
  // empty.
  if (!extension.empty() && (extension[0] != '.' || !shareUsableExtension(extension.substr(1)))) return std::nullopt;
  auto path = sharedFolder / std::string(fileId);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // Must come before the test of `ec`, because a missing file may set that too, and a missing file
  // is a valid answer here.
  if (status.type() == std::filesystem::file_type::not_found) return path;
  if (ec || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> textFilePath(const std::filesystem::path& sharedFolder,
                                                  std::string_view identifier) {
  if (!isValidItemIdentifier(identifier)) return std::nullopt;
  return sharedFolder / storedFileName(identifier, SharedContentType::text);
}

}  // namespace orvale::ShareContentConstants
