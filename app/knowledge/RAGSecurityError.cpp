/*
 * Builds each refusal in a named factory that settles its kind, its detail and its finished
 * message together; the constructor is private, so outside code cannot pair them differently.
 */
#include "app/knowledge/RAGSecurityError.h"

#include "platform/text/Formatters.h"

namespace orvale {

RAGSecurityError RAGSecurityError::domainNotWhitelisted(const std::string& domain) {
  return {Kind::domainNotWhitelisted, domain,
          "Domain '" + domain + "' is not in the allowed list. Only trusted document sources are permitted."};
}

RAGSecurityError RAGSecurityError::documentTooLarge(std::int64_t size, std::int64_t maxAllowed) {
  // Both sizes go through the same formatter. The wording varies with it, so a test has to build
  // its expected text the same way.
  const auto formatters = platform::Formatters::current();
  return {Kind::documentTooLarge, "",
          "Document size (" + formatters.byteCount(size) + ") exceeds maximum allowed (" +
              formatters.byteCount(maxAllowed) + ")."};
}

// Expects the extension without its dot, which the message adds: "docx" reads '.docx', and a file
// with no extension reads '.'.
RAGSecurityError RAGSecurityError::unsupportedFileType(const std::string& extension) {
  return {Kind::unsupportedFileType, extension, "File type '." + extension + "' is not supported. Allowed: PDF, TXT, MD."};
}

RAGSecurityError RAGSecurityError::maxDocumentsExceeded(std::int64_t count, std::int64_t maxAllowed) {
  return {Kind::maxDocumentsExceeded, "",
          "Cannot add more documents. You have " + std::to_string(count) + " of " + std::to_string(maxAllowed) +
              " maximum allowed."};
}

RAGSecurityError RAGSecurityError::suspiciousContent(const std::string& reason) {
  return {Kind::suspiciousContent, reason, "Document contains suspicious content: " + reason};
}

RAGSecurityError RAGSecurityError::invalidURL() { return {Kind::invalidURL, "", "The URL is invalid or malformed."}; }

RAGSecurityError RAGSecurityError::contentSanitizationFailed() {
  return {Kind::contentSanitizationFailed, "", "Document content could not be safely processed."};
}

}  // namespace orvale
