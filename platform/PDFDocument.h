#pragma once
// A PDF's text layer and properties over Poppler (whose headers stay in the .cpp): open a
// file or bytes, count pages, read each page's text in the order it is stored, its media box
// and the information dictionary. Poppler's own messages are kept off standard error.
// Reading blocks: run it off the main loop.

#include "platform/Bytes.h"
#include "platform/Dates.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvale::platform {

class PDFDocument {
public:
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
  // ends it with; nothing for a page that cannot be read.
  std::optional<std::string> pageText(int index) const;
  std::optional<Box> mediaBox(int index) const;
  Info info() const;

private:
  struct Impl;
  explicit PDFDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
