#include "keyboard/prediction/Prediction.h"

#include "platform/text/Text.h"

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

bool predictionIsApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Punctuation that closes a word and, in prose, is followed by a space: typed right after a
// word, it ends the word, and nothing is offered until the space (a word put after it would
// stick to it).
bool predictionClosesWord(char32_t c) {
  switch (c) {
    case U'.': case U',': case U'!': case U'?': case U';': case U':': case U'\u2026': return true;
    default: return false;
  }
}

// The length of the whitespace or line break that starts at `at`, 0 when another character does.
std::size_t blankAt(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return text::isWhitespaceOrNewline(lead) ? 1 : 0;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  const std::u32string scalar = text::toScalars(s.substr(at, length));
  return !scalar.empty() && text::isWhitespaceOrNewline(scalar.front()) ? length : 0;
}

// The piece without the punctuation before it; and after it, unless `keepApostrophe` and the
// last is an apostrophe (a word being typed: "don'" is "don't" on its way).
std::string_view predictionWordOf(std::string_view piece, bool keepApostrophe) {
  std::size_t start = 0;
  while (start < piece.size()) {
    const std::size_t next = text::characterOffsetAfter(piece, start, 1);
    if (!text::isPunctuation(text::toScalars(piece.substr(start, next - start)).front())) break;
    start = next;
  }
  std::size_t end = piece.size();
  while (end > start) {
    const std::size_t previous = text::characterOffsetBefore(piece, end, 1);
    const char32_t c = text::toScalars(piece.substr(previous, end - previous)).front();
    if (!text::isPunctuation(c) || (keepApostrophe && end == piece.size() && predictionIsApostrophe(c))) break;
    end = previous;
  }
  return piece.substr(start, end - start);
}

}  // namespace

PredictionInput parsePredictionInput(std::string_view input_) {
  PredictionInput input;
  input.text = std::string(input_);
  const std::string_view all = input_;
  // Pieces end at whitespace (a space, a tab, a line break) and at a dash pair ("--", or the
  // dash "—" it stands for): "so--b" is "so" and then "b" being typed, as "so b" and "so\nb" are.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool afterSeparator = true;
  for (std::size_t i = 0; i <= all.size();) {
    std::size_t separator = i < all.size() ? blankAt(all, i) : 0;
    const bool dashPair = separator == 0 && i < all.size() && all.compare(i, 2, "--") == 0;
    if (dashPair) separator = 2;
    else if (separator == 0 && i < all.size() && all.compare(i, 3, "\u2014") == 0) separator = 3;
    if (i == all.size() || separator > 0) {
      if (i > start) pieces.push_back(all.substr(start, i - start));
      if (i == all.size()) break;
      i += separator;
      // A run of hyphens ("---") is one separator.
      while (dashPair && i < all.size() && all[i] == '-') ++i;
      start = i;
      afterSeparator = true;
      continue;
    }
    afterSeparator = false;
    ++i;
  }
  const bool typing = !all.empty() && !afterSeparator && !pieces.empty();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = typing && i + 1 == pieces.size();
    const std::string_view piece = pieces[i];
    if (last) {
      // The word being typed, without an opening quote or bracket before it; a word that a
      // closing mark ended is no word being typed (nothing is offered until the space).
      const char32_t final = text::toScalars(text::suffix(piece, 1)).front();
      if (predictionClosesWord(final)) {
        input.currentWord = std::string(piece);
        continue;
      }
      const std::string_view word = predictionWordOf(piece, true);
      if (word.empty() || (text::isPunctuation(final) && !predictionIsApostrophe(final))) {
        // Only marks ("\"", "--"), or a word and a mark that opens what follows ("so--"): the
        // next word is what comes.
        if (!word.empty()) input.previousWords.emplace_back(word);
        continue;
      }
      input.currentWord = std::string(word);
      continue;
    }
    const std::string_view word = predictionWordOf(piece, false);
    if (!word.empty()) input.previousWords.emplace_back(word);
  }
  return input;
}

}  // namespace orvale::keyboard
