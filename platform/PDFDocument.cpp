/*
 * Opens a PDF through Poppler and reads page text, page boxes and properties from it. Both open()
 * forms silence Poppler first, then build an Impl and hand it to a PDFDocument once loading has
 * succeeded, so the reading methods use impl_->document without a null check. Page methods check
 * the index against pageCount() and create a fresh Poppler page for each call.
 */
#include "platform/PDFDocument.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

namespace orvale::platform {

namespace {

void discardPopplerMessage(const std::string&, void*) {}

// Poppler writes its warnings about damaged files to standard error unless told otherwise.
void quietPoppler() {
  // The error function is global to the process, so it is set once even when several threads open
  // documents together.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&discardPopplerMessage, nullptr); });
}

std::string popplerUTF8(const poppler::ustring& s) {
  const poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

struct PDFDocument::Impl {
  std::unique_ptr<poppler::document> document;
  std::vector<char> bytes;  // what an in-memory document reads from; lives as long as it
};

// These members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from document has a null impl_, so it may be destroyed or assigned to, but not read.
PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PDFDocument::~PDFDocument() = default;
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;

std::optional<PDFDocument> PDFDocument::open(const std::filesystem::path& file) {
  quietPoppler();
  auto impl = std::make_unique<Impl>();
  impl->document.reset(poppler::document::load_from_file(file.string()));
  if (!impl->document) return std::nullopt;
  return PDFDocument(std::move(impl));
}

std::optional<PDFDocument> PDFDocument::open(Bytes bytes) {
  quietPoppler();
  // Poppler takes the length as an int: 2147483647 bytes still pass, one more is refused before
  // the cast below could change the value.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(bytes.begin(), bytes.end());
  // Poppler reads from this buffer without copying it, so impl->bytes must not change after this.
  // Moving the PDFDocument moves the pointer to Impl, and the buffer stays where it is.
  impl->document.reset(poppler::document::load_from_raw_data(impl->bytes.data(), static_cast<int>(impl->bytes.size())));
  if (!impl->document) return std::nullopt;
  return PDFDocument(std::move(impl));
}

bool PDFDocument::isLocked() const { return impl_->document->is_locked(); }

int PDFDocument::pageCount() const { return impl_->document->pages(); }

std::optional<std::string> PDFDocument::pageText(int index) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
  if (!page) return std::nullopt;
  // An empty rectangle selects the whole page.
  std::string text = popplerUTF8(page->text(poppler::rectf(), poppler::page::raw_order_layout));
  // Poppler ends every page with a line break and a form feed.
  if (text.ends_with('\f')) text.pop_back();
  // The form feed comes last, so it must go first: "Abc\n\f" becomes "Abc\n", then "Abc". One line
  // break is removed, so "Abc\n\n\f" keeps one.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

std::optional<PDFDocument::Box> PDFDocument::mediaBox(int index) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
  if (!page) return std::nullopt;
  const poppler::rectf r = page->page_rect(poppler::media_box);
  return Box{r.x(), r.y(), r.width(), r.height()};
}

PDFDocument::Info PDFDocument::info() const {
  const auto& doc = *impl_->document;
  const auto keys = doc.info_keys();
  // Looking the key up first keeps an absent entry apart from one that is present but empty.
  auto has = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!has(key)) return std::nullopt;
    return popplerUTF8(doc.info_key(key));
  };
  auto date = [&](const char* key) -> std::optional<Date> {
    if (!has(key)) return std::nullopt;
    const time_t t = doc.info_date_t(key);
    // Poppler reports an unreadable date as -1, which becomes an absent entry.
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
  };
  // The order must match the fields of Info; two swapped strings would still compile.
  return Info{text("Title"), text("Author"), text("Subject"), text("Keywords"), date("CreationDate"), date("ModDate")};
}

}  // namespace orvale::platform
