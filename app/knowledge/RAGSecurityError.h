#pragma once
// Why a knowledge document, its URL or its text was refused.

#include <cstdint>
#include <exception>
#include <string>

namespace orvale {

class RAGSecurityError : public std::exception {
public:
  enum class Kind {
    domainNotWhitelisted,
    documentTooLarge,
    unsupportedFileType,
    maxDocumentsExceeded,
    suspiciousContent,
    invalidURL,
    contentSanitizationFailed
  };

  static RAGSecurityError domainNotWhitelisted(const std::string& domain);
  // Both sizes in the file-style byte count of the user's locale.
  static RAGSecurityError documentTooLarge(std::int64_t size, std::int64_t maxAllowed);
  static RAGSecurityError unsupportedFileType(const std::string& extension);
  static RAGSecurityError maxDocumentsExceeded(std::int64_t count, std::int64_t maxAllowed);
  static RAGSecurityError suspiciousContent(const std::string& reason);
  static RAGSecurityError invalidURL();
  static RAGSecurityError contentSanitizationFailed();

  Kind kind() const { return kind_; }
  // The domain, extension or reason it carries; empty for the others.
  const std::string& detail() const { return detail_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  RAGSecurityError(Kind kind, std::string detail, std::string text)
      : kind_(kind), detail_(std::move(detail)), text_(std::move(text)) {}
  Kind kind_;
  std::string detail_;
  std::string text_;
};

}  // namespace orvale
