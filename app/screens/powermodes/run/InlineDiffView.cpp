/*
 * Compares two texts line by line and draws the result as a column of rows. Both texts are cut
 * into views, one forward pass turns these into elements that own their text, and each element
 * becomes one row. The pass runs again on every draw, with new random ids, so an id cannot be used
 * to find a row later.
 */
#include "app/screens/powermodes/run/InlineDiffView.h"

#include "platform/text/Text.h"

namespace orvale {

namespace inline_diff_view {

// Gives one line more than there are line feeds: "" is one empty line and "a\n" is "a" and "". The
// views point into `text`, which must outlive them.
std::vector<std::string_view> diffLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (auto feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', start)) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

ui::Node markedRow(std::string marker, ui::Color markerColor, ui::Node text, ui::Color ground) {
  using namespace ui;
  return HStack({Text(std::move(marker)).font(Font::body().designed("monospaced")).foregroundStyle(markerColor), std::move(text)}, 8)
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(ground.opacity(0.15))
      .clipShape("roundedRectangle", 4);
}

}  // namespace inline_diff_view

std::vector<DiffElement> computeLineDiff(std::string_view oldText, std::string_view newText) {
  const auto old = inline_diff_view::diffLines(oldText), now = inline_diff_view::diffLines(newText);
  const auto same = [](std::string_view a, std::string_view b) { return a == b || platform::text::canonicallyEqual(a, b); };
  std::vector<DiffElement> out;
  // The sum is the upper limit, reached when no lines match.
  out.reserve(old.size() + now.size());
  const auto emit = [&out](DiffType type, std::string_view line) {
    out.push_back(DiffElement{platform::UUID::random(), type, std::string(line)});
  };
  std::size_t i = 0, j = 0;
  // Each branch moves at least one index on, so the loop ends; the exhausted sides come first
  // because the later branches index both.
  while (i < old.size() || j < now.size()) {
    if (i == old.size()) {
      emit(DiffType::added, now[j++]);
    } else if (j == now.size()) {
      emit(DiffType::removed, old[i++]);
    } else if (same(old[i], now[j])) {
      emit(DiffType::unchanged, old[i++]);
      // An unchanged line uses up both sides but is emitted once, in the old text's spelling.
      ++j;
    } else if (i + 1 < old.size() && same(old[i + 1], now[j])) {
      emit(DiffType::removed, old[i++]);  // the old line was deleted (wins over an insertion)
    } else if (j + 1 < now.size() && same(now[j + 1], old[i])) {
      emit(DiffType::added, now[j++]);  // the new line was inserted
    } else {
      // A match further than one line ahead is not seen. From "a, b" to "a, x, y, b", b meets x
      // and then y, so b is removed and later added again.
      emit(DiffType::removed, old[i++]);
      emit(DiffType::added, now[j++]);
    }
  }
  return out;
}

ui::Node InlineDiffView::diffRow(const DiffElement& element) {
  using namespace ui;
  // A blank unchanged line keeps a gap of 8; a blank changed line has no row content, not even its
  // marker.
  if (element.line.empty())
    return element.type == DiffType::unchanged ? ColorView(Color::clear()).frame(std::nullopt, 8.0) : EmptyView();
  switch (element.type) {
    case DiffType::unchanged: return Text(element.line).font(Font::body()).foregroundStyle(Color::primary());
    case DiffType::added:
      return inline_diff_view::markedRow("+", Color::named("green"),
                                         Text(element.line).font(Font::body()).foregroundStyle(Color::primary()),
                                         Color::named("green"));
    case DiffType::removed:
      return inline_diff_view::markedRow(
          "-", Color::named("red"),
          Text(element.line).font(Font::body()).foregroundStyle(Color::secondary()).strikethrough(Color::secondary()),
          Color::named("red"));
  }
  return EmptyView();
}

ui::Node InlineDiffView::body(ui::Context&) const {
  std::vector<ui::Node> rows;
  for (const auto& e : computeLineDiff(oldText, newText)) rows.push_back(diffRow(e));
  return ui::VStack(std::move(rows), 4, "leading").maxWidthInfinity("leading");
}

}  // namespace orvale
