/*
 * Builds a fixed placeholder, a large symbol over a title and a hint, with the two texts in an
 * inner stack of their own so that they sit closer together (8) than the symbol does to them (24).
 */
#include "app/screens/history/EmptyHistoryView.h"

namespace orvale {

using namespace ui;

Node EmptyHistoryView::body(Context&) const {
  return VStack({Symbol("clock.arrow.circlepath").font(Font::system(60)).foregroundStyle(Color::secondary()),
                 VStack({LocalizedText("No Transcriptions Yet").font(Font::title3().weighted("semibold")).foregroundStyle(Color::primary()),
                         LocalizedText("Your transcription history will appear here")
                             .font(Font::subheadline())
                             .foregroundStyle(Color::secondary())
                             .multilineTextAlignment("center")},
                        8)},
                24)
      .padding(32)
      .accessibilityIdentifier("emptyHistory");
}

}  // namespace orvale
