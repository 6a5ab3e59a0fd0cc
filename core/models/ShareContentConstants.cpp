#include "core/models/ShareContentConstants.h"

#include "platform/UUID.h"

#include <system_error>

namespace orvale::ShareContentConstants {

bool isValidItemIdentifier(std::string_view identifier) {
  return identifier.size() == 36 && platform::UUID::parse(identifier).has_value();
}

std::string storedFileName(std::string_view identifier, SharedContentType type, std::string_view extension) {
  std::string_view ext = extension;
  if (ext.empty()) {
    switch (type) {
      case SharedContentType::audio: ext = "m4a"; break;
      case SharedContentType::image: ext = "jpg"; break;
      case SharedContentType::pdf: ext = "pdf"; break;
      case SharedContentType::text: ext = "txt"; break;
      case SharedContentType::url: ext = "txt"; break;
    }
  }
  return std::string(identifier) + "." + std::string(ext);
}

std::optional<std::filesystem::path> findSharedFile(const std::filesystem::path& sharedFolder,
                                                    std::string_view identifier) {
  if (!isValidItemIdentifier(identifier)) return std::nullopt;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sharedFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(identifier)) return it->path();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> textFilePath(const std::filesystem::path& sharedFolder,
                                                  std::string_view identifier) {
  if (!isValidItemIdentifier(identifier)) return std::nullopt;
  return sharedFolder / storedFileName(identifier, SharedContentType::text);
}

}  // namespace orvale::ShareContentConstants
