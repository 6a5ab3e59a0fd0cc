/*
 * Turns a shared item into text by choosing a source for its type: the text it carries, OCR, a
 * fetched page or a PDF's text layer. processToText does the work and leaves the caller's item
 * alone; processAndUpdate writes the result back into it, and processMultiple runs one
 * processToText per item at the same time. File ids go through sharedFile before a file is opened.
 * Failures travel as exceptions through the awaiting coroutine.
 */
#include "core/knowledge/ContentProcessor.h"

#include "core/Constants.h"
#include "core/knowledge/PDFTextExtractor.h"
#include "core/knowledge/URLContentFetcher.h"
#include "core/models/ShareContentConstants.h"
#include "core/networking/URLComponents.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace orvale {

namespace asio = boost::asio;

std::int64_t sharedTextWordCount(std::string_view text) {
  std::int64_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// The count reads the member text, not the parameter t, which has been moved from by then. This
// relies on text being declared before wordCount in the struct.
ContentProcessingResult::ContentProcessingResult(std::string t, std::optional<std::string> ti, double duration, SharedContentType type)
    : text(std::move(t)), title(std::move(ti)), wordCount(sharedTextWordCount(text)), processingDuration(duration), sourceType(type) {}

ContentProcessingError ContentProcessingError::unsupportedType(SharedContentType type) {
  return {Kind::unsupportedType, "Unsupported content type: " + std::string(displayName(type))};
}

double ContentProcessor::estimatedProcessingTime(SharedContentType type) {
  switch (type) {
    case SharedContentType::audio: return 0.0;
    case SharedContentType::text: return 0.1;
    case SharedContentType::image: return 2.0;
    case SharedContentType::url: return 3.0;
    case SharedContentType::pdf: return 1.0;
  }
  return 0.0;
}

ContentProcessor::ContentProcessor(std::vector<ImageOCRService::RecognitionLanguage> ocrLanguages,
                                   std::optional<std::filesystem::path> sharedFolder)
    : ocrLanguages_(std::move(ocrLanguages)),
      sharedFolder_(sharedFolder ? std::move(*sharedFolder)
                                 : platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier) /
                                       std::string(ShareContentConstants::sharedContentDirectory)) {}

std::filesystem::path ContentProcessor::sharedFile(const std::string& fileId) const {
  // The id comes from another process: it may name only a file right inside the shared folder.
  auto path = ShareContentConstants::sharedItemFilePath(sharedFolder_, fileId);
  // The message leaves the id out, so a string from another process does not end up in error
  // texts.
  if (!path) throw ContentProcessingError::fileAccessFailed("the shared item names no file of its own");
  return *path;
}

// The item is taken by value, so it lives in the coroutine's frame and the caller's copy may go
// away while the work is suspended.
asio::awaitable<ContentProcessingResult> ContentProcessor::processToText(SharedContent content) const {
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  std::optional<std::string> title;
  const bool hasText = content.textContent && !content.textContent->empty();
  switch (content.type) {
    case SharedContentType::audio:
      // Audio without a transcript is not an error: it gives an empty result with no title and a
      // duration of 0.
      if (!hasText) co_return ContentProcessingResult("", std::nullopt, 0, SharedContentType::audio);
      text = *content.textContent;
      title = content.extractedTitle;
      break;
    case SharedContentType::text:
      if (!hasText) throw ContentProcessingError::noContent();
      text = *content.textContent;
      title = content.extractedTitle;
      break;
    case SharedContentType::image: {
      const ImageOCRService ocr(ocrLanguages_, ImageOCRService::RecognitionLevel::accurate);
      if (content.imageData) {
        text = co_await ocr.extractText(*content.imageData);
      } else if (content.fileId) {
        text = co_await ocr.extractText(sharedFile(*content.fileId));
      } else {
        throw ContentProcessingError::noContent();
      }
      break;
    }
    case SharedContentType::url: {
      std::optional<std::string> address = content.sourceURL;
      if (!address && content.textContent) {
        const auto& candidate = *content.textContent;
        auto parts = URLComponents::parse(candidate);
        // Carried text stands in for the address only if it has a scheme and no blanks or line
        // breaks, so "not a link at all" ends in noContent.
        if (parts.scheme && candidate.find_first_of(" \t\r\n") == std::string::npos) address = candidate;
      }
      if (!address) throw ContentProcessingError::noContent();
      URLContentFetcher fetcher(URLContentFetcher::defaultTimeoutInterval);
      auto fetched = co_await fetcher.fetchContent(*address);
      text = std::move(fetched.text);
      title = std::move(fetched.title);
      break;
    }
    case SharedContentType::pdf: {
      if (!content.fileId) throw ContentProcessingError::noContent();
      auto file = sharedFile(*content.fileId);
      text = co_await PDFTextExtractor::extractTextInBackground(file);
      // Captures its own copy of the path, so the closure does not depend on this scope's
      // variable.
      auto readTitle = [file] {
        auto metadata = PDFTextExtractor::metadata(file);
        return metadata ? metadata->title : std::nullopt;
      };
      title = co_await platform::runBlocking(std::move(readTitle));
      break;
    }
  }
  // A picture, page or PDF that yields no title falls back to the one the item came with. Audio
  // and text took that title in the switch already.
  if (!title && content.type != SharedContentType::audio && content.type != SharedContentType::text) title = content.extractedTitle;
  const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return ContentProcessingResult(std::move(text), std::move(title), duration, content.type);
}

// The item is held by reference and must stay alive until the work ends. It is written only after
// processToText succeeds, so an exception leaves it as it was. The text is copied because result
// is still returned.
asio::awaitable<ContentProcessingResult> ContentProcessor::processAndUpdate(SharedContent& content) const {
  auto result = co_await processToText(content);
  content.textContent = result.text;
  content.extractedTitle = result.title;
  content.extractionDuration = result.processingDuration;
  content.wordCount = result.wordCount;
  co_return result;
}

asio::awaitable<std::vector<ContentProcessingResult>> ContentProcessor::processMultiple(std::vector<SharedContent> contents) const {
  std::vector<ContentProcessingResult> results;
  if (contents.empty()) co_return results;
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, processToText(contents.front()), asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(contents.size());
  // Deferred operations do not run until the group launches them. Each item is moved into its own
  // coroutine, so contents holds only moved-from items afterwards.
  for (auto& item : contents) operations.push_back(asio::co_spawn(executor, processToText(std::move(item)), asio::deferred));
  // The first failure cancels the others; the group returns once every item has ended.
  auto [order, failures, outcomes] = co_await asio::experimental::make_parallel_group(std::move(operations))
                                         .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
  // order lists the items as they finished, not as they were given. If item 1 fails and item 0 is
  // then cancelled, order is 1, 0 and item 1's error is thrown rather than the cancellation it
  // caused.
  for (auto index : order)
    if (failures[index]) std::rethrow_exception(failures[index]);
  results.reserve(outcomes.size());
  for (auto& outcome : outcomes) results.push_back(std::move(outcome));
  co_return results;
}

}  // namespace orvale
