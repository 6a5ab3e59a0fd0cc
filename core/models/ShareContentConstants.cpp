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

std::optional<std::filesystem::path> sharedItemFilePath(const std::filesystem::path& sharedFolder, std::string_view fileId) {
  if (fileId.size() < 36 || !isValidItemIdentifier(fileId.substr(0, 36))) return std::nullopt;
  const auto extension = fileId.substr(36);
  if (!extension.empty()) {
    if (extension.size() < 2 || extension.size() > 11 || extension[0] != '.') return std::nullopt;
    for (char c : extension.substr(1))
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  auto path = sharedFolder / std::string(fileId);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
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
