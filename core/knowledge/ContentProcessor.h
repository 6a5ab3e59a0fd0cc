#pragma once
// One shared item to plain text: the text it carries, the text in its picture, its PDF's text
// layer or its web page, with a title, a word count and how long the work took; singly or
// several at once.

#include "core/knowledge/ImageOCRService.h"
#include "core/models/SharedContent.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// Words are separated by U+0020 alone: a line break does not part two words.
std::int64_t sharedTextWordCount(std::string_view text);

struct ContentProcessingResult {
  std::string text;
  std::optional<std::string> title;
  std::int64_t wordCount = 0;
  double processingDuration = 0;  // seconds
  SharedContentType sourceType = SharedContentType::text;

  ContentProcessingResult() = default;
  ContentProcessingResult(std::string text, std::optional<std::string> title, double processingDuration, SharedContentType sourceType);
};

class ContentProcessingError : public std::exception {
public:
  enum class Kind { unsupportedType, extractionFailed, fileAccessFailed, noContent };

  static ContentProcessingError unsupportedType(SharedContentType type);
  static ContentProcessingError extractionFailed(const std::string& m) { return {Kind::extractionFailed, "Content extraction failed: " + m}; }
  static ContentProcessingError fileAccessFailed(const std::string& m) { return {Kind::fileAccessFailed, "File access failed: " + m}; }
  static ContentProcessingError noContent() { return {Kind::noContent, "No content available to process"}; }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  ContentProcessingError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class ContentProcessor {
public:
  // `sharedFolder`: where shared items' files lie (by default the app group's
  // "shared_content" folder).
  explicit ContentProcessor(std::vector<ImageOCRService::RecognitionLanguage> ocrLanguages,
                            std::optional<std::filesystem::path> sharedFolder = std::nullopt);

  // The extractors' own errors (OCRError, PDFExtractionError, URLFetchError) pass unchanged;
  // ContentProcessingError for an item with nothing to read or a file id that names no
  // shared file.
  boost::asio::awaitable<ContentProcessingResult> processToText(SharedContent content) const;
  // On success the item's text, title (an absent one clears it), duration and word count.
  boost::asio::awaitable<ContentProcessingResult> processAndUpdate(SharedContent& content) const;
  // All at once; results in input order. The first error cancels the rest and is thrown once
  // they have ended.
  boost::asio::awaitable<std::vector<ContentProcessingResult>> processMultiple(std::vector<SharedContent> contents) const;

  static bool requiresExternalProcessing(SharedContentType type) { return type == SharedContentType::audio; }
  static double estimatedProcessingTime(SharedContentType type);

  const std::filesystem::path& sharedFolder() const { return sharedFolder_; }

private:
  std::filesystem::path sharedFile(const std::string& fileId) const;

  std::vector<ImageOCRService::RecognitionLanguage> ocrLanguages_;
  std::filesystem::path sharedFolder_;
};

}  // namespace orvale
