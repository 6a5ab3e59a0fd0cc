#include "platform/documents/PDFDocument.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

// Poppler's core interface, for reading a page's text with a check that can stop it.
#include <GfxState.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

namespace orvale::platform {

namespace {

void discardPopplerMessage(const std::string&, void*) {}

// Poppler writes its warnings about damaged files to standard error unless told otherwise.
void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&discardPopplerMessage, nullptr); });
}

std::string popplerUTF8(const poppler::ustring& s) {
  const poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

void appendPDFText(void* stream, const char* text, int length) {
  if (length > 0) static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(length));
}

// The text layout in content order, as Poppler's plain page text makes it, that stops taking
// characters once the budget is spent and then asks the interpreter to stop.
class PDFBudgetedTextOutput final : public TextOutputDev {
public:
  PDFBudgetedTextOutput(std::string& out, PDFDocument::TextBudget& budget)
      : TextOutputDev(&appendPDFText, &out, /*physLayoutA=*/false, /*fixedPitchA=*/0, /*rawOrderA=*/true, /*discardDiagA=*/false),
        budget_(budget) {}

  enum class Spent { nothing, characters, pageCharacters, operations };
  bool exceeded() const { return spent_ != Spent::nothing; }
  Spent spent() const { return spent_; }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY, CharCode c,
                int nBytes, const Unicode* u, int uLen) override {
    if (!spend(uLen > 0 ? static_cast<std::size_t>(uLen) : 1)) return;
    TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
  }

  // A marked span's replacement text is laid out as well.
  void beginActualText(GfxState* state, const GooString* text) override {
    spend(text != nullptr ? static_cast<std::size_t>(text->getLength()) : 0);
    TextOutputDev::beginActualText(state, text);
  }

  // Asked by the interpreter between operations (about every tenth): true stops the page.
  static bool shouldStop(void* data) {
    auto* self = static_cast<PDFBudgetedTextOutput*>(data);
    constexpr std::size_t kOperationsPerCheck = 10;
    if (self->exceeded()) return true;
    if (self->budget_.operations < kOperationsPerCheck) {
      self->spent_ = Spent::operations;
      return true;
    }
    self->budget_.operations -= kOperationsPerCheck;
    return false;
  }

private:
  bool spend(std::size_t characters) {
    if (exceeded()) return false;
    pageCharacters_ += characters;
    if (characters > budget_.characters) spent_ = Spent::characters;
    else if (pageCharacters_ > PDFDocument::kPageCharacterLimit) spent_ = Spent::pageCharacters;
    if (exceeded()) return false;
    budget_.characters -= characters;
    return true;
  }

  PDFDocument::TextBudget& budget_;
  std::size_t pageCharacters_ = 0;
  Spent spent_ = Spent::nothing;
};

std::string pdfBudgetText(PDFBudgetedTextOutput::Spent spent, int page) {
  const std::string where = "page " + std::to_string(page);
  switch (spent) {
    case PDFBudgetedTextOutput::Spent::characters:
      return "it holds more text than can be read (by " + where + ")";
    case PDFBudgetedTextOutput::Spent::pageCharacters:
      return where + " draws more than " + std::to_string(PDFDocument::kPageCharacterLimit) + " characters";
    case PDFBudgetedTextOutput::Spent::operations: return "it takes more drawing work than can be read (by " + where + ")";
    case PDFBudgetedTextOutput::Spent::nothing: break;
  }
  return where;
}

}  // namespace

struct PDFDocument::Impl {
  std::unique_ptr<poppler::document> document;
  std::vector<char> bytes;  // what an in-memory document reads from; lives as long as it
  std::filesystem::path file;
  // The same document through the core interface, opened at the first text read. Declared
  // after `document`, so it goes first: Poppler's shared settings live while a document of the
  // C++ interface does.
  std::unique_ptr<PDFDoc> core;

  PDFDoc* coreDocument() {
    if (!core) {
      std::unique_ptr<PDFDoc> made;
      if (!bytes.empty())
        made = std::make_unique<PDFDoc>(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull)));
      else
        made = std::make_unique<PDFDoc>(std::make_unique<GooString>(file.string()));
      if (!made->isOk()) return nullptr;
      core = std::move(made);
    }
    return core.get();
  }
};

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PDFDocument::~PDFDocument() = default;
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;

std::optional<PDFDocument> PDFDocument::open(const std::filesystem::path& file) {
  quietPoppler();
  auto impl = std::make_unique<Impl>();
  impl->document.reset(poppler::document::load_from_file(file.string()));
  if (!impl->document) return std::nullopt;
  impl->file = file;
  return PDFDocument(std::move(impl));
}

std::optional<PDFDocument> PDFDocument::open(Bytes bytes) {
  quietPoppler();
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(bytes.begin(), bytes.end());
  impl->document.reset(poppler::document::load_from_raw_data(impl->bytes.data(), static_cast<int>(impl->bytes.size())));
  if (!impl->document) return std::nullopt;
  return PDFDocument(std::move(impl));
}

bool PDFDocument::isLocked() const { return impl_->document->is_locked(); }

int PDFDocument::pageCount() const { return impl_->document->pages(); }

std::optional<std::string> PDFDocument::pageText(int index) const {
  TextBudget budget;
  return pageText(index, budget);
}

std::optional<std::string> PDFDocument::pageText(int index, TextBudget& budget) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  PDFDoc* doc = impl_->coreDocument();
  if (doc == nullptr || doc->getPage(index + 1) == nullptr) return std::nullopt;
  std::string text;
  PDFBudgetedTextOutput output(text, budget);
  if (!output.isOk()) return std::nullopt;
  doc->displayPage(&output, index + 1, 72, 72, 0, /*useMediaBox=*/false, /*crop=*/true, /*printing=*/false,
                   &PDFBudgetedTextOutput::shouldStop, &output);
  if (output.exceeded()) throw TextBudgetExceeded("The document is too large to read: " + pdfBudgetText(output.spent(), index + 1));
  std::erase(text, '\0');
  // Poppler ends every page with a line break and a form feed.
  if (text.ends_with('\f')) text.pop_back();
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
  auto has = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!has(key)) return std::nullopt;
    return popplerUTF8(doc.info_key(key));
  };
  auto date = [&](const char* key) -> std::optional<Date> {
    if (!has(key)) return std::nullopt;
    const time_t t = doc.info_date_t(key);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
  };
  return Info{text("Title"), text("Author"), text("Subject"), text("Keywords"), date("CreationDate"), date("ModDate")};
}

}  // namespace orvale::platform
