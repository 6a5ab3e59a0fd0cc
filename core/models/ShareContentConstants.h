#pragma once
// The hand-off of one shared item from the share extension to the app: the folder in the
// app-group container that holds its file and the shared-defaults keys that describe it.

#include "core/models/SharedContentType.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::ShareContentConstants {

inline constexpr std::string_view sharedContentDirectory = "shared_content";
inline constexpr std::string_view pendingShareKey = "pendingShareContentId";
inline constexpr std::string_view contentTypeKey = "shareContentType";
inline constexpr std::string_view originalFilenameKey = "shareOriginalFilename";
inline constexpr std::string_view timestampKey = "shareTimestamp";  // seconds since 1970
inline constexpr std::string_view sourceURLKey = "shareSourceURL";
inline constexpr std::string_view textContentKey = "shareTextContent";

// Texts up to this many characters travel in `textContentKey`; longer ones as a ".txt" file.
inline constexpr std::size_t maxInlineTextCharacters = 10'000;

// Only an identifier in canonical UUID form names an item; anything else (it arrives in a URL)
// could point outside the shared folder.
bool isValidItemIdentifier(std::string_view identifier);

// The name an item's file is stored under: identifier, ".", and the shared file's extension
// (without its dot) when it is 1 to 10 ASCII letters or digits, else "m4a", "jpg", "pdf" or
// "txt" by kind.
std::string storedFileName(std::string_view identifier, SharedContentType type, std::string_view extension = {});

// The first entry of the folder's listing named exactly "<identifier>.<ext>" (the extension as
// `storedFileName` allows it) that is a regular file, not a link; none for an invalid
// identifier or a missing folder.
std::optional<std::filesystem::path> findSharedFile(const std::filesystem::path& sharedFolder,
                                                    std::string_view identifier);

// The file an item's `fileId` names inside the shared folder. The id comes from another
// process, so only a canonical UUID, optionally followed by "." and 1 to 10 ASCII letters or
// digits, is taken, and only a regular file (not a link, not a folder) or nothing at all may be
// at that place: none otherwise. A path that is returned may not exist yet.
std::optional<std::filesystem::path> sharedItemFilePath(const std::filesystem::path& sharedFolder, std::string_view fileId);

// Where a long shared text lies: identifier + ".txt" in the shared folder.
std::optional<std::filesystem::path> textFilePath(const std::filesystem::path& sharedFolder,
                                                  std::string_view identifier);

}  // namespace orvale::ShareContentConstants
