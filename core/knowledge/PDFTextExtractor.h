#pragma once
// The text layer of a PDF: every page's text joined by a blank line and tidied, and the page
// count, title and author. No text recognition: a scanned PDF has no text. Reading blocks the
// calling thread; the awaitable forms run it on the shared pool.

#include "platform/Bytes.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace orvale {

class PDFExtractionError : public std::exception {
public:
  enum class Kind { extractionFailed, fileNotFound, invalidPDF, noTextContent };

  static PDFExtractionError extractionFailed(const std::string& message) {
    return PDFExtractionError(Kind::extractionFailed, "PDF extraction failed: " + message);
  }
  static PDFExtractionError fileNotFound() { return PDFExtractionError(Kind::fileNotFound, "PDF file not found"); }
  static PDFExtractionError invalidPDF() { return PDFExtractionError(Kind::invalidPDF, "Invalid or corrupted PDF file"); }
  static PDFExtractionError noTextContent() { return PDFExtractionError(Kind::noTextContent, "PDF contains no extractable text"); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  PDFExtractionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct PDFDocumentMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::int64_t pageCount = 0;
};

struct PDFTextExtractor {
  // Throw PDFExtractionError. A locked PDF has no text to give.
  static std::string extractText(const std::filesystem::path& file);
  static std::string extractText(platform::Bytes bytes);
  static boost::asio::awaitable<std::string> extractTextInBackground(std::filesystem::path file);
  static boost::asio::awaitable<std::string> extractTextInBackground(platform::Bytes bytes);

  // Nothing when the document cannot be opened; never fail.
  static std::optional<std::int64_t> pageCount(const std::filesystem::path& file);
  static std::optional<PDFDocumentMetadata> metadata(const std::filesystem::path& file);

  // The pages' texts joined and tidied: runs of three or more line feeds become two, runs of
  // spaces one (tabs stay), both ends trimmed.
  static std::string cleanedText(std::string joined);
};

}  // namespace orvale
