#pragma once
// The text of one document file read for the knowledge base: its whole text, its properties
// and, for paged documents, its text page by page. Plain values; no JSON form.

#include "core/knowledge/KnowledgeDocument.h"
#include "platform/text/Dates.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct ParsedDocumentMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::vector<std::string> keywords;
  std::optional<platform::Date> creationDate;
  std::optional<platform::Date> modificationDate;
  std::optional<std::int64_t> pageCount;
  KnowledgeDocumentType fileType = KnowledgeDocumentType::text;
};

// A rectangle in a page's own coordinates.
struct PageBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PageBounds&) const = default;
};

struct ParsedPage {
  std::int64_t pageNumber = 0;
  std::string content;
  std::optional<PageBounds> bounds;
};

struct ParsedDocument {
  std::string content;
  ParsedDocumentMetadata metadata;
  // Present for documents read page by page; a present, empty list is not an absent one.
  std::optional<std::vector<ParsedPage>> pages;

  std::int64_t characterCount() const;
  // characterCount / 4, truncated (no minimum).
  std::int64_t estimatedTokens() const { return characterCount() / 4; }
};

class DocumentParserError : public std::exception {
public:
  enum class Kind { unsupportedFormat, parsingFailed, securityViolation, fileNotFound, emptyContent };

  // `extension` without its dot.
  static DocumentParserError unsupportedFormat(const std::string& extension) {
    return DocumentParserError(Kind::unsupportedFormat, "Unsupported document format: ." + extension);
  }
  static DocumentParserError parsingFailed(const std::string& why) {
    return DocumentParserError(Kind::parsingFailed, "Failed to parse document: " + why);
  }
  // `sentence` is the whole message.
  static DocumentParserError securityViolation(std::string sentence) {
    return DocumentParserError(Kind::securityViolation, std::move(sentence));
  }
  static DocumentParserError fileNotFound() { return DocumentParserError(Kind::fileNotFound, "Document file not found."); }
  static DocumentParserError emptyContent() {
    return DocumentParserError(Kind::emptyContent, "Document contains no extractable text.");
  }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  DocumentParserError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
