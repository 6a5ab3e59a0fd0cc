#pragma once
// Turns a knowledge document into checked, cleaned text: a local PDF, text or markdown file
// (type and size checked first), or text fetched from a URL. Security refusals come through
// unchanged as RAGSecurityError; other failures are DocumentParserError or the file system's
// own error. Reading runs on the shared pool.

#include "app/knowledge/RAGSecurityManager.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/ParsedDocument.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class DocumentParser {
public:
  static DocumentParser& shared();
  explicit DocumentParser(RAGSecurityManager& security = RAGSecurityManager::shared()) : securityManager_(security) {}

  boost::asio::awaitable<ParsedDocument> parse(std::filesystem::path file) const;
  boost::asio::awaitable<ParsedDocument> parseText(std::string text, std::string sourceURL) const;
  // The same, synchronously, for callers already off the main loop.
  ParsedDocument parseNow(const std::filesystem::path& file) const;
  ParsedDocument parseTextNow(std::string_view text, std::string_view sourceURL) const;

  // pdf for "pdf", markdown for "md" and "markdown", text for anything else (lower-cased).
  static KnowledgeDocumentType documentType(std::string_view pathOrURL);
  // The text after "# " of the first such line (trimmed), or none.
  static std::optional<std::string> markdownTitle(std::string_view content);

private:
  ParsedDocument parsePDF(const std::filesystem::path& file) const;
  ParsedDocument parsePlainText(const std::filesystem::path& file, KnowledgeDocumentType type) const;

  RAGSecurityManager& securityManager_;
};

}  // namespace orvale
