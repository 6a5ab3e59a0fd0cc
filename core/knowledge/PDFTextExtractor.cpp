/*
 * Turns a PDF, given as a path or as bytes, into one tidied string, and reads its page count and
 * properties. Both text forms open the document and pass it to one shared helper, which joins and
 * cleans the pages; the awaitable forms only move that work off the calling thread. Text reading
 * reports failure by throwing, while the count and property readers return nothing when the
 * document does not open.
 */
#include "core/knowledge/PDFTextExtractor.h"

#include "platform/MainLoop.h"
#include "platform/documents/PDFDocument.h"
#include "platform/text/Regex.h"
#include "platform/text/Text.h"

namespace orvale {

namespace {

std::string pdfDocumentText(const platform::PDFDocument& document) {
  if (document.isLocked()) throw PDFExtractionError::noTextContent();
  std::string text;
  // One budget for the whole document: a hostile file stops at it, in bounded memory.
  platform::PDFDocument::TextBudget budget;
  for (int i = 0; i < document.pageCount(); ++i) {
    std::optional<std::string> page;
    try {
      page = document.pageText(i, budget);
    } catch (const platform::PDFDocument::TextBudgetExceeded& e) {
      throw PDFExtractionError::extractionFailed(e.what());
    }
    if (!page) continue;
    // The separator goes in only once there is text, so blank pages at the front add nothing. A
    // page whose text is empty still adds one, and the cleanup folds the run: "Alpha", "" and
    // "Omega" give four line feeds, then two.
    if (!text.empty()) text += "\n\n";
    text += *page;
  }
  text = PDFTextExtractor::cleanedText(std::move(text));
  // Checked after the cleanup, so pages holding only white space also count as no text.
  if (text.empty()) throw PDFExtractionError::noTextContent();
  return text;
}

}  // namespace

std::string PDFTextExtractor::cleanedText(std::string joined) {
  static const platform::Regex lineRuns("\\n{3,}");
  static const platform::Regex spaceRuns(" {2,}");
  const std::string tidied = spaceRuns.replaceAll(lineRuns.replaceAll(joined, "\n\n"), " ");
  return std::string(platform::text::trimWhitespaceAndNewlines(tidied));
}

std::string PDFTextExtractor::extractText(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) throw PDFExtractionError::fileNotFound();
  auto document = platform::PDFDocument::open(file);
  if (!document) throw PDFExtractionError::invalidPDF();
  return pdfDocumentText(*document);
}

std::string PDFTextExtractor::extractText(platform::Bytes bytes) {
  auto document = platform::PDFDocument::open(std::move(bytes));
  if (!document) throw PDFExtractionError::invalidPDF();
  return pdfDocumentText(*document);
}

boost::asio::awaitable<std::string> PDFTextExtractor::extractTextInBackground(std::filesystem::path file) {
  auto job = [file = std::move(file)] { return extractText(file); };
  co_return co_await platform::runBlockingCancellable(std::move(job));
}

boost::asio::awaitable<std::string> PDFTextExtractor::extractTextInBackground(platform::Bytes bytes) {
  // mutable lets the job move its bytes out instead of copying them, so it can run only once.
  auto job = [bytes = std::move(bytes)]() mutable { return extractText(std::move(bytes)); };
  co_return co_await platform::runBlockingCancellable(std::move(job));
}

std::optional<std::int64_t> PDFTextExtractor::pageCount(const std::filesystem::path& file) {
  auto document = platform::PDFDocument::open(file);
  if (!document) return std::nullopt;
  return document->pageCount();
}

std::optional<PDFDocumentMetadata> PDFTextExtractor::metadata(const std::filesystem::path& file) {
  auto document = platform::PDFDocument::open(file);
  if (!document) return std::nullopt;
  auto info = document->info();
  return PDFDocumentMetadata{std::move(info.title), std::move(info.author), document->pageCount()};
}

}  // namespace orvale
