/*
 * Routes a local file or fetched text to the right reader and fills in one ParsedDocument. The
 * awaitable entry points move their arguments into a job for the blocking pool and call the
 * synchronous ones there. A file passes the security manager first, then its extension picks the
 * PDF or the plain text path; both scan the raw text, sanitize it and refuse a blank result.
 * Fetched text skips the file steps and goes through a single validateContent call. The only state
 * kept between calls is the reference to the security manager.
 */
#include "app/knowledge/DocumentParser.h"

#include "core/networking/SSEParser.h"
#include "platform/MainLoop.h"
#include "platform/documents/PDFDocument.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;

namespace {

std::string parserLowerExtension(std::string_view pathOrURL) {
  std::string_view path = pathOrURL;
  // A query or fragment is cut only when "://" marks a URL, because ? and # can be part of a local
  // file name.
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos && path.find("://") != std::string_view::npos)
    path = path.substr(0, q);
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".md" yields an empty string, as does a name
  // without a dot.
  if (dot == std::string_view::npos || dot == 0) return {};
  return platform::text::lowercased(name.substr(dot + 1));
}

// The last path component of a URL, without query or fragment.
std::string parserURLLastComponent(std::string_view url) {
  auto path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() ? std::string("/") : std::string(last);
}

bool parsedTextIsBlank(std::string_view text) { return platform::text::trimWhitespaceAndNewlines(text).empty(); }

std::string readParserUTF8File(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot read the file", file, std::error_code(errno, std::generic_category()));
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  // Checked before anything else sees the text, so the scan, the sanitizer and the title search
  // work on valid UTF-8 only.
  if (!isValidUTF8(text))
    throw fs::filesystem_error("the file is not UTF-8 text; save it as UTF-8 and add it again", file,
                               std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

// Splits at commas and trims each piece but keeps empty ones: "alpha, beta,,gamma" gives "alpha",
// "beta", "" and "gamma". An empty string gives one empty piece.
std::vector<std::string> pdfKeywordPieces(const std::string& keywords) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto comma = keywords.find(',', start);
    const auto piece = std::string_view(keywords).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    out.emplace_back(platform::text::trimWhitespace(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

DocumentParser& DocumentParser::shared() {
  static DocumentParser parser;
  return parser;
}

KnowledgeDocumentType DocumentParser::documentType(std::string_view pathOrURL) {
  const auto ext = parserLowerExtension(pathOrURL);
  if (ext == "pdf") return KnowledgeDocumentType::pdf;
  if (ext == "md" || ext == "markdown") return KnowledgeDocumentType::markdown;
  // Unknown extensions count as text here, while parseNow refuses them.
  return KnowledgeDocumentType::text;
}

std::optional<std::string> DocumentParser::markdownTitle(std::string_view content) {
  std::size_t start = 0;
  while (start <= content.size()) {
    const auto end = content.find('\n', start);
    // Trimming comes before the test, so an indented "  # Project plan  " matches. A heading with
    // nothing after "# " shrinks to "#" and is passed over.
    const auto line = platform::text::trimWhitespace(content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (line.starts_with("# ")) return std::string(platform::text::trimWhitespace(line.substr(2)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

boost::asio::awaitable<ParsedDocument> DocumentParser::parse(fs::path file) const {
  // The job holds this as a plain pointer, so the parser must outlive the awaited work.
  auto job = [this, file = std::move(file)] { return parseNow(file); };
  co_return co_await platform::runBlocking(std::move(job));
}

boost::asio::awaitable<ParsedDocument> DocumentParser::parseText(std::string text, std::string sourceURL) const {
  // The job owns both strings, which keeps the views that parseTextNow receives valid while it
  // runs.
  auto job = [this, text = std::move(text), url = std::move(sourceURL)] { return parseTextNow(text, url); };
  co_return co_await platform::runBlocking(std::move(job));
}

ParsedDocument DocumentParser::parseNow(const fs::path& file) const {
  securityManager_.validateFile(file);
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup counts as missing and ends in
  // fileNotFound.
  if (!fs::exists(file, ec)) throw DocumentParserError::fileNotFound();
  const auto ext = parserLowerExtension(file.string());
  if (ext == "pdf") return parsePDF(file);
  if (ext == "txt") return parsePlainText(file, KnowledgeDocumentType::text);
  if (ext == "md" || ext == "markdown") return parsePlainText(file, KnowledgeDocumentType::markdown);
  throw DocumentParserError::unsupportedFormat(ext);
}

ParsedDocument DocumentParser::parsePDF(const fs::path& file) const {
  auto pdf = platform::PDFDocument::open(file);
  if (!pdf || pdf->isLocked()) throw DocumentParserError::parsingFailed("Could not open PDF document");
  const int n = pdf->pageCount();
  if (n <= 0) throw DocumentParserError::emptyContent();
  std::string full;
  std::vector<ParsedPage> pages;
  // One budget for the whole document: a hostile file stops at it, in bounded memory.
  platform::PDFDocument::TextBudget budget;
  for (int i = 0; i < n; ++i) {
    std::optional<std::string> text;
    try {
      text = pdf->pageText(i, budget);
    } catch (const platform::PDFDocument::TextBudgetExceeded& e) {
      // Rethrown as a DocumentParserError, so callers need not know the PDF layer's exception
      // type.
      throw DocumentParserError::parsingFailed(e.what());
    }
    if (!text) continue;  // an unreadable page leaves no entry and no separator
    std::optional<PageBounds> bounds;
    if (auto box = pdf->mediaBox(i)) bounds = PageBounds{box->x, box->y, box->width, box->height};
    // Page numbers start at 1 and follow the position in the PDF, so a skipped page leaves a gap
    // and pages can hold fewer entries than pageCount. The entry keeps the raw text; only the
    // joined content is sanitized later.
    pages.push_back({i + 1, *text, bounds});
    full += *text;
    // The separator depends on the page index, not on what follows: if the last of three pages is
    // unreadable, the joined text still ends in a blank line.
    if (i < n - 1) full += "\n\n";
  }
  // Scans the joined text before sanitizing, so the sanitizer cannot change what the scan looks
  // at.
  securityManager_.scanForSuspiciousContent(full);
  ParsedDocument doc;
  doc.content = securityManager_.sanitizeDocumentText(full);
  if (parsedTextIsBlank(doc.content)) throw DocumentParserError::emptyContent();
  doc.metadata.pageCount = n;
  doc.metadata.fileType = KnowledgeDocumentType::pdf;
  const auto info = pdf->info();
  const bool hasInfo = info.title || info.author || info.subject || info.keywords || info.creationDate || info.modificationDate;
  if (hasInfo) {
    // The file name, extension included, stands in for a missing title only when some other info
    // field is present. Without any info the title is left unset here.
    doc.metadata.title = info.title ? *info.title : file.filename().string();
    doc.metadata.author = info.author;
    doc.metadata.subject = info.subject;
    if (info.keywords) doc.metadata.keywords = pdfKeywordPieces(*info.keywords);
    doc.metadata.creationDate = info.creationDate;
    doc.metadata.modificationDate = info.modificationDate;
  }
  doc.pages = std::move(pages);
  return doc;
}

ParsedDocument DocumentParser::parsePlainText(const fs::path& file, KnowledgeDocumentType type) const {
  const auto text = readParserUTF8File(file);
  securityManager_.scanForSuspiciousContent(text);
  ParsedDocument doc;
  doc.content = securityManager_.sanitizeDocumentText(text);
  if (parsedTextIsBlank(doc.content)) throw DocumentParserError::emptyContent();
  doc.metadata.title = file.stem().string();
  if (type == KnowledgeDocumentType::markdown)
    if (auto heading = markdownTitle(doc.content)) doc.metadata.title = *heading;
  doc.metadata.fileType = type;
  return doc;
}

ParsedDocument DocumentParser::parseTextNow(std::string_view text, std::string_view sourceURL) const {
  ParsedDocument doc;
  doc.content = securityManager_.validateContent(text, static_cast<std::int64_t>(text.size()));
  // Tests for empty, not blank as the file paths do, so text that validateContent returns as bare
  // newlines is accepted.
  if (doc.content.empty()) throw DocumentParserError::emptyContent();
  // A URL ending in .pdf is recorded as text, since what arrives here is already text and has no
  // pages.
  doc.metadata.fileType = documentType(sourceURL) == KnowledgeDocumentType::markdown ? KnowledgeDocumentType::markdown
                                                                                     : KnowledgeDocumentType::text;
  doc.metadata.title = parserURLLastComponent(sourceURL);
  return doc;
}

}  // namespace orvale
