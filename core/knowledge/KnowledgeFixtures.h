#pragma once
// Pictures and PDFs made at test time with cairo and DejaVu Sans, for the text recognition
// and PDF tests: known lines of text, blank pages, pages with only a drawing, a two-frame TIFF.

#include "platform/Bytes.h"

#include <cairo/cairo-pdf.h>
#include <cairo/cairo.h>

#include <cstdint>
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

}  // namespace orvale::testing::knowledge
