#pragma once
// A PDF's text layer and properties over Poppler (whose headers stay in the .cpp): open a
// file or bytes, count pages, read each page's text in the order it is stored, its media box
// and the information dictionary. Poppler's own messages are kept off standard error.
// Reading blocks: run it off the main loop. A page's text is read within a budget: a small
// file can draw millions of characters (compressed content) and the layout of a page holds
// every one of them until the page ends, so reading stops once the budget is spent.

#include "platform/Bytes.h"
#include "platform/text/Dates.h"

#include <filesystem>
#include <memory>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvale::platform {

class PDFDocument {
public:
  // What reading text may take, spent as pages are read: the characters drawn, and the
  // content operations run (the interpreter's work, text or not). One budget over all the
  // pages of a document bounds the whole reading.
  struct TextBudget {
    std::size_t characters = 10 * 1024 * 1024;
    std::size_t operations = 50'000'000;
  };
  // A page's layout holds what it gathered until the page ends (about a hundred bytes per
  // character): past this many characters on one page, reading stops too.
  static constexpr std::size_t kPageCharacterLimit = 250'000;

  // Reading the text went past its budget; nothing of that page is kept.
  class TextBudgetExceeded : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
  };
  // The information dictionary; each entry is absent when the document does not carry it.
  struct Info {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<Date> creationDate;
    std::optional<Date> modificationDate;
  };

  // Nothing when the file or bytes are no PDF Poppler can open.
  static std::optional<PDFDocument> open(const std::filesystem::path& file);
  static std::optional<PDFDocument> open(Bytes bytes);

  ~PDFDocument();
  PDFDocument(PDFDocument&&) noexcept;
  PDFDocument& operator=(PDFDocument&&) noexcept;

  // Opened, but its pages need a password.
  bool isLocked() const;
  int pageCount() const;
  // The text of page `index` (from 0) as stored, without the line break and page break Poppler
  // ends it with (NUL characters left out); nothing for a page that cannot be read. Spends
  // from `budget`; throws TextBudgetExceeded once it is spent. Without a budget, a fresh one.
  std::optional<std::string> pageText(int index, TextBudget& budget) const;
  std::optional<std::string> pageText(int index) const;
  std::optional<Box> mediaBox(int index) const;
  Info info() const;

private:
  struct Impl;
  explicit PDFDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
