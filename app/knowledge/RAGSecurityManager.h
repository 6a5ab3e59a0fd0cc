#pragma once
// The fixed rules for what may enter a Power Mode's knowledge base: local files by type and
// size, remote documents only over HTTPS from a list of trusted domains, and text without
// phrases that try to steer the model or run code. It also cleans extracted text. No state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

class RAGSecurityManager {
public:
  static constexpr std::int64_t maxFileSize = 10 * 1'048'576;

  static const std::set<std::string>& allowedExtensions();
  static const std::set<std::string>& allowedDomains();
  // (pattern, reason) in the order they are tried.
  static const std::vector<std::pair<std::string, std::string>>& suspiciousPatterns();
  // The eight trusted sources the privacy notice shows, in its order.
  static const std::vector<std::string>& exampleDomains();

  static RAGSecurityManager& shared();

  // Throws unsupportedFileType, documentTooLarge or the file system's error.
  void validateFile(const std::filesystem::path& file) const;
  // The cleaned text; throws documentTooLarge or suspiciousContent.
  std::string validateContent(std::string_view text, std::optional<std::int64_t> fileSize) const;
  // Throws suspiciousContent for the first pattern, in table order, found in the lower-cased text.
  void scanForSuspiciousContent(std::string_view text) const;
  std::string sanitizeDocumentText(std::string_view text) const;
  // Throws invalidURL (no "https" scheme) or domainNotWhitelisted.
  void validateURL(std::string_view url) const;
  bool isHostAllowed(std::string_view url) const;
  // Whether the address's scheme is https, the only one a remote document is fetched over.
  static bool usesHTTPS(std::string_view url);
  // The address's host as written, none when it has none.
  static std::optional<std::string> hostOf(std::string_view url);
  bool isDomainAllowed(std::string_view domain) const;
};

}  // namespace orvale
