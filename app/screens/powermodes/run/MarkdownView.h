#pragma once
// A result text drawn as formatted text: a line-based subset of Markdown (three heading levels,
// bulleted and numbered items, paragraphs, blank lines) with «**bold**» spans inside any of them.
// Every other mark is shown as written. Parsed again on every draw; nothing is kept.

#include "platform/UUID.h"
#include "platform/ui/Node.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class MarkdownType { h1, h2, h3, paragraph, bullet, numbered, spacer };

struct MarkdownElement {
  platform::UUID id;  // made when the line is parsed: a row's identity for one draw
  MarkdownType type = MarkdownType::paragraph;
  std::string text;    // the payload (the item text of a numbered line); empty for a spacer
  std::string marker;  // a numbered line's digits and full stop ("12.")
};

// One element per line feed-separated line, in order.
std::vector<MarkdownElement> parseMarkdown(std::string_view text);
// One line's text as runs: every «**…**» span becomes a run of its inner text in the body
// style's bold font, the rest plain runs.
std::vector<ui::TextRun> parseInlineMarkdown(std::string_view line);

struct MarkdownView {
  std::string text;
  bool operator==(const MarkdownView&) const = default;
  ui::Node body(ui::Context&) const;
  static ui::Node elementView(const MarkdownElement& element);
};

}  // namespace orvale
