#pragma once
// A text's font: a text style the page sizes, or a fixed size, with its weight and design.

#include <optional>
#include <string>
#include <utility>

namespace orvale::ui {

struct Font {
  // A text style ("largeTitle", "title", "headline", "body", "caption", …) or a fixed size.
  std::string style = "body";
  std::optional<double> size;
  std::string weight;   // "", "regular", "medium", "semibold", "bold", …
  std::string design;   // "", "default", "rounded", "monospaced", "serif"
  bool monospacedDigit = false;

  static Font system(std::string style) { return Font{std::move(style), std::nullopt, "", "", false}; }
  static Font system(double size, std::string weight = "", std::string design = "") {
    return Font{"", size, std::move(weight), std::move(design), false};
  }
  static Font largeTitle() { return system("largeTitle"); }
  static Font title() { return system("title"); }
  static Font title2() { return system("title2"); }
  static Font title3() { return system("title3"); }
  static Font headline() { return system("headline"); }
  static Font subheadline() { return system("subheadline"); }
  static Font body() { return system("body"); }
  static Font callout() { return system("callout"); }
  static Font footnote() { return system("footnote"); }
  static Font caption() { return system("caption"); }
  static Font caption2() { return system("caption2"); }
  Font weighted(std::string w) const {
    Font f = *this;
    f.weight = std::move(w);
    return f;
  }
  Font designed(std::string d) const {
    Font f = *this;
    f.design = std::move(d);
    return f;
  }
  std::string describe() const;
  bool operator==(const Font&) const = default;
};

}  // namespace orvale::ui
