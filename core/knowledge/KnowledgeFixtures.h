#pragma once
// Pictures and PDFs made at test time with cairo and DejaVu Sans, for the text recognition
// and PDF tests: known lines of text, blank pages, pages with only a drawing, a two-frame TIFF,
// and hostile files (a small PDF that draws millions of characters, a picture of huge size).

#include "platform/Bytes.h"

#include <cairo/cairo-pdf.h>
#include <cairo/cairo.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing::knowledge {

// A white picture with each line in black, one below the other.
inline cairo_surface_t* drawLines(const std::vector<std::string>& lines, int width, int height, double fontSize = 36) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, fontSize);
  double y = fontSize * 2;
  for (const auto& line : lines) {
    cairo_move_to(cr, fontSize, y);
    cairo_show_text(cr, line.c_str());
    y += fontSize * 2.2;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

inline cairo_status_t appendPNGBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<platform::Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

inline platform::Bytes pngOfLines(const std::vector<std::string>& lines, int width = 1400, int height = 0) {
  if (height == 0) height = static_cast<int>(36 * 2.2 * (lines.size() + 1)) + 40;
  cairo_surface_t* surface = drawLines(lines, width, height);
  platform::Bytes out;
  cairo_surface_write_to_png_stream(surface, &appendPNGBytes, &out);
  cairo_surface_destroy(surface);
  return out;
}

// Grey pixels of a drawing, one byte each.
inline std::vector<std::uint8_t> greyPixels(const std::vector<std::string>& lines, int width, int height) {
  cairo_surface_t* surface = drawLines(lines, width, height);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) grey[static_cast<std::size_t>(y) * width + x] = data[y * stride + x * 4 + 1];
  cairo_surface_destroy(surface);
  return grey;
}

// An uncompressed, little-endian, 8-bit grey TIFF with one frame per drawing, in order.
inline platform::Bytes tiffOfFrames(const std::vector<std::vector<std::string>>& frames, int width, int height) {
  platform::Bytes out{'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::size_t previousLink = 4;
  for (const auto& lines : frames) {
    const auto pixels = greyPixels(lines, width, height);
    const auto pixelsAt = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (out.size() % 2) out.push_back(0);
    const auto ifdAt = out.size();
    put32(previousLink, static_cast<std::uint32_t>(ifdAt));
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> tags = {
        {256, static_cast<std::uint32_t>(width)}, {257, static_cast<std::uint32_t>(height)}, {258, 8}, {259, 1}, {262, 1},
        {273, pixelsAt}, {277, 1}, {278, static_cast<std::uint32_t>(height)}, {279, static_cast<std::uint32_t>(pixels.size())}};
    out.resize(ifdAt + 2 + tags.size() * 12 + 4, 0);
    put16(ifdAt, static_cast<std::uint16_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const std::size_t e = ifdAt + 2 + i * 12;
      put16(e, tags[i].first);
      const bool shortValue = tags[i].first == 258 || tags[i].first == 259 || tags[i].first == 262 || tags[i].first == 277;
      put16(e + 2, shortValue ? 3 : 4);
      put32(e + 4, 1);
      if (shortValue) put16(e + 8, static_cast<std::uint16_t>(tags[i].second));
      else put32(e + 8, tags[i].second);
    }
    previousLink = ifdAt + 2 + tags.size() * 12;
  }
  return out;
}

struct PDFFixturePage {
  std::vector<std::string> lines;  // none: a blank page
  bool drawingOnly = false;        // a filled shape and no text
};

struct PDFFixtureInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> keywords;
};

inline void writePDF(const std::filesystem::path& file, const std::vector<PDFFixturePage>& pages, const PDFFixtureInfo& info = {}) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
  if (info.title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title->c_str());
  if (info.author) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, info.author->c_str());
  if (info.keywords) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_KEYWORDS, info.keywords->c_str());
  cairo_t* cr = cairo_create(surface);
  for (const auto& page : pages) {
    if (page.drawingOnly) {
      cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
      cairo_rectangle(cr, 100, 100, 300, 200);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    double y = 60;
    for (const auto& line : page.lines) {
      cairo_move_to(cr, 50, y);
      cairo_show_text(cr, line.c_str());
      y += 20;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// A one-page PDF whose compressed content draws `characters` letters "A", `perString` to a
// string, every string from one place on the page, in 10-point type (a reader skips letters
// too small to read, and those that fall off the page: these are neither while a string holds
// at most 80): a few kilobytes of file for tens of megabytes of text. `pages` copies of that
// page.
inline platform::Bytes pdfDrawingText(std::size_t characters, int pages = 1, std::size_t perString = 50) {
  std::string content = "BT /F1 10 Tf 50 700 Td\n";
  const std::string line = "(" + std::string(perString, 'A') + ") Tj 0 0 Td\n";
  for (std::size_t drawn = 0; drawn < characters; drawn += perString) content += line;
  content += "ET\n";
  uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // 1 catalogue, 2 pages, 3 font, 4 content, 5.. the pages.
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(5 + i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  object("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream");
  for (int i = 0; i < pages; ++i)
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (auto at : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return platform::Bytes(pdf.begin(), pdf.end());
}

// A blank one-bit PNG of the given size: a small file (its rows compress to nearly nothing)
// for a picture that decodes to width × height pixels.
inline platform::Bytes pngOfSize(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  platform::Bytes out;
  cairo_surface_write_to_png_stream(surface, &appendPNGBytes, &out);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace orvale::testing::knowledge
