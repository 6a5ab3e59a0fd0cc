#include "keyboard/prediction/WordCase.h"

#include "platform/Text.h"

namespace orvale::keyboard {

std::string capitalizedFirst(std::string_view word) {
  if (word.empty()) return {};
  const std::string_view first = platform::text::prefix(word, 1);
  return platform::text::uppercased(first) + platform::text::lowercased(word.substr(first.size()));
}

std::string capitalizedWords(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    out += capitalizedFirst(text.substr(start, end - start));
    if (end == text.size()) break;
    out += ' ';
    start = end + 1;
  }
  return out;
}

}  // namespace orvale::keyboard
