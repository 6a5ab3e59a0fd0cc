/*
 * Turns a text into a column of formatted rows in two stages. The block stage classifies each line
 * by its opening mark and strips that mark; the inline stage, run when a row is drawn, splits the
 * remaining text into plain and bold runs. Lines are judged one at a time, so neither a list nor a
 * bold span reaches across a line feed.
 */
#include "app/screens/powermodes/run/MarkdownView.h"

#include "platform/text/Regex.h"
#include "platform/text/Text.h"

namespace orvale {

namespace markdown_view {

// Lines split at every line feed and nowhere else; empty pieces count.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

// The space after the full stop is required, so "3.14" at the start of a line stays a paragraph.
const platform::Regex& numberedPattern() {
  static const platform::Regex pattern(R"(^\d+\. )");
  return pattern;
}

const platform::Regex& boldPattern() {
  // "." stops at line breaks and "+?" takes the shortest run, as the bold spans need.
  static const platform::Regex pattern(R"(\*\*(.+?)\*\*)");
  return pattern;
}

ui::Font boldBody() { return ui::Font::body().weighted("bold"); }

// Replaces the bytes [begin, end) of the runs' joined text by `replacement`.
void replaceRange(std::vector<ui::TextRun>& runs, std::size_t begin, std::size_t end, ui::TextRun replacement) {
  // Walks the runs while counting their offset in the joined text. Runs outside the range move
  // over unchanged, and a run that crosses an edge is cut, its remainder keeping its font.
  // Replacing [2, 7) in "a **b** c" gives "a ", the replacement and " c".
  std::vector<ui::TextRun> out;
  std::size_t at = 0;
  bool placed = false;
  for (auto& run : runs) {
    const std::size_t runBegin = at, runEnd = at + run.text.size();
    at = runEnd;
    if (runEnd <= begin || runBegin >= end) {
      // Reached without a placement only when the range is empty and lies at a run's start;
      // otherwise an overlapping run has already placed it.
      if (runBegin >= end && !placed) {
        out.push_back(replacement);
        placed = true;
      }
      out.push_back(std::move(run));
      continue;
    }
    if (runBegin < begin) out.push_back(ui::TextRun{run.text.substr(0, begin - runBegin), run.font});
    if (!placed) {
      out.push_back(replacement);
      placed = true;
    }
    if (runEnd > end) out.push_back(ui::TextRun{run.text.substr(end - runBegin), run.font});
  }
  // Covers an empty range at the very end, or no runs at all.
  if (!placed) out.push_back(std::move(replacement));
  runs = std::move(out);
}

ui::Node styled(std::string_view text) { return ui::StyledText(parseInlineMarkdown(text)); }

}  // namespace markdown_view

std::vector<MarkdownElement> parseMarkdown(std::string_view text) {
  using namespace markdown_view;
  std::vector<MarkdownElement> elements;
  for (auto line : splitLines(text)) {
    // Indentation is dropped before the marks are tested, so a nested item is drawn at the same
    // level as its parent. A lone "# " is trimmed to "#" and becomes a paragraph.
    const auto trimmed = platform::text::trimWhitespace(line);
    MarkdownElement e{platform::UUID::random(), MarkdownType::paragraph, {}, {}};
    if (trimmed.empty()) {
      e.type = MarkdownType::spacer;
    } else if (trimmed.starts_with("# ")) {
      e.type = MarkdownType::h1, e.text = trimmed.substr(2);
    } else if (trimmed.starts_with("## ")) {
      e.type = MarkdownType::h2, e.text = trimmed.substr(3);
    } else if (trimmed.starts_with("### ")) {
      e.type = MarkdownType::h3, e.text = trimmed.substr(4);
    } else if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) {
      e.type = MarkdownType::bullet, e.text = trimmed.substr(2);
    } else if (auto m = numberedPattern().find(trimmed); m && m->begin == 0) {
      e.type = MarkdownType::numbered;
      // For "12. Buy milk" the match ends at 4: the marker is "12." without its space, and the
      // text starts at "Buy".
      e.marker = platform::text::trimWhitespace(trimmed.substr(0, m->end));
      e.text = trimmed.substr(m->end);
    } else {
      e.text = trimmed;
    }
    elements.push_back(std::move(e));
  }
  return elements;
}

std::vector<ui::TextRun> parseInlineMarkdown(std::string_view line) {
  using namespace markdown_view;
  std::vector<ui::TextRun> runs{ui::TextRun{std::string(line), std::nullopt}};
  std::vector<platform::RegexMatch> matches;
  for (std::size_t from = 0; from <= line.size();) {
    auto m = boldPattern().find(line, from);
    if (!m) break;
    // The next search starts behind the closing marks, so spans do not overlap; the other branch
    // would keep an empty match from looping forever.
    from = m->end > m->begin ? m->end : m->end + 1;
    matches.push_back(std::move(*m));
  }
  // Last to first, each replacing the first occurrence of its whole text as the runs stand.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    if (it->groups.empty() || !it->groups[0]) continue;
    const auto whole = line.substr(it->begin, it->end - it->begin);
    const auto inner = line.substr(it->groups[0]->begin, it->groups[0]->end - it->groups[0]->begin);
    std::string joined;
    for (const auto& r : runs) joined += r.text;
    // Searched afresh each time, because earlier replacements have shortened the text. In "**a**
    // **a**" the last match replaces the first occurrence and the other match the second, so both
    // end up bold.
    const auto at = joined.find(whole);
    if (at == std::string::npos) continue;
    replaceRange(runs, at, at + whole.size(), ui::TextRun{std::string(inner), boldBody()});
  }
  // An empty line leaves its starting run empty, and so gives no runs at all.
  std::erase_if(runs, [](const ui::TextRun& r) { return r.text.empty() && !r.font; });
  return runs;
}

ui::Node MarkdownView::elementView(const MarkdownElement& element) {
  using namespace markdown_view;
  using namespace ui;
  switch (element.type) {
    case MarkdownType::h1: return styled(element.text).font(Font::title2().weighted("bold")).foregroundStyle(Color::primary());
    case MarkdownType::h2:
      return styled(element.text).font(Font::title3().weighted("semibold")).foregroundStyle(Color::primary()).padding("top", 8);
    case MarkdownType::h3: return styled(element.text).font(Font::headline()).foregroundStyle(Color::primary()).padding("top", 4);
    case MarkdownType::paragraph: return styled(element.text).font(Font::body()).foregroundStyle(Color::primary());
    case MarkdownType::bullet:
      return HStack({Text("•").font(Font::body()).foregroundStyle(Color::secondary()),
                     styled(element.text).font(Font::body()).foregroundStyle(Color::primary())},
                    8, "top");
    case MarkdownType::numbered:
      // The fixed width with trailing alignment lines up the full stops of "9." and "10." and
      // starts the item texts at the same place.
      return HStack({Text(element.marker).font(Font::body()).foregroundStyle(Color::secondary()).frame(20, std::nullopt, "trailing"),
                     styled(element.text).font(Font::body()).foregroundStyle(Color::primary())},
                    8, "top");
    case MarkdownType::spacer: return ColorView(Color::clear()).frame(std::nullopt, 8.0);
  }
  return EmptyView();
}

// Blank lines become rows too, so their height of 8 comes on top of the spacing of 12 on either
// side.
ui::Node MarkdownView::body(ui::Context&) const {
  std::vector<ui::Node> rows;
  for (const auto& e : parseMarkdown(text)) rows.push_back(elementView(e));
  return ui::VStack(std::move(rows), 12, "leading").maxWidthInfinity("leading");
}

}  // namespace orvale
