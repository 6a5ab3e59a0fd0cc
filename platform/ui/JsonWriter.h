#pragma once
// A small JSON writer that appends straight to one output buffer: strings escaped per JSON
// (invalid UTF-8 becomes U+FFFD), numbers in their shortest round-trip form. The wire form of
// rendered trees is written with it instead of building a document first.

#include <string>
#include <string_view>

namespace orvale::ui {

class JsonWriter {
public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void raw(std::string_view text) { out_.append(text); }
  void raw(char c) { out_.push_back(c); }
  void string(std::string_view text);
  // Infinities are written as the strings "inf" and "-inf", NaN as null (the renderer's convention).
  void number(double value);
  void boolean(bool value) { out_.append(value ? "true" : "false"); }
  void null() { out_.append("null"); }
  // `"key":` after a comma when the object already has members (`first` is cleared).
  void key(std::string_view name, bool& first) {
    if (!first) out_.push_back(',');
    first = false;
    string(name);
    out_.push_back(':');
  }

private:
  std::string& out_;
};

}  // namespace orvale::ui
