/*
 * Stacks a magnifier, a title and one sentence that quotes the search text, or blames the filters
 * when there is none.
 */
#include "app/screens/history/HistoryNoResultsView.h"

namespace orvale {

using namespace ui;

Node HistoryNoResultsView::body(Context&) const {
  // The search takes precedence: with "abc" typed and a filter set as well, the sentence names
  // only the text.
  const std::string detail = searchText.empty() ? std::string("No transcriptions match the filters.")
                                                : "No transcriptions contain \u201C" + searchText + "\u201D.";
  return VStack({Symbol("magnifyingglass").font(Font::system(48)).foregroundStyle(Color::secondary()),
                 VStack({LocalizedText("No Results").font(Font::title3().weighted("semibold")).foregroundStyle(Color::primary()),
                         Text(detail).font(Font::subheadline()).foregroundStyle(Color::secondary()).multilineTextAlignment("center")},
                        8)},
                20)
      .padding(32)
      .accessibilityIdentifier("history.noResults");
}

}  // namespace orvale
