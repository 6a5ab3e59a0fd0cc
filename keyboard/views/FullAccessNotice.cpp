/*
 * Lays out the notice as a row: a warning symbol, title over message, and a cross at the far end.
 * The view keeps no state and takes its wording from the view model's constants. It cannot hide
 * itself: the cross only calls `onDismiss`, and whoever shows the notice must stop showing it.
 */
#include "keyboard/views/FullAccessNotice.h"

#include "keyboard/KeyboardViewModel.h"

namespace orvale::keyboard {

using namespace ui;

Node FullAccessNotice::body(Context&) const {
  // Built apart from the row so that the two lines share a leading edge; the row's spacer then
  // pushes the cross to the right.
  Node texts = VStack({Text(std::string(KeyboardViewModel::kFullAccessTitle))
                           .font(Font::subheadline().weighted("semibold"))
                           .foregroundStyle(Color::white(1))
                           .accessibilityIdentifier("fullAccessNotice.title"),
                       Text(std::string(KeyboardViewModel::kFullAccessMessage))
                           .font(Font::caption())
                           .foregroundStyle(Color::white(1, 0.7))
                           .accessibilityIdentifier("fullAccessNotice.message")},
                      2, "leading");
  // Drawn over the keys: orange at 0.15 over the keyboard's grey, opaque, keeps it readable.
  return HStack({Symbol("exclamationmark.triangle.fill").font(Font::system(20)).foregroundStyle(Color::named("orange")),
                 std::move(texts), Spacer(),
                 Button(onDismiss, Symbol("xmark").font(Font::system(12, "bold")).foregroundStyle(Color::white(1, 0.6)))
                     .buttonStyle("plain")
                     .accessibilityIdentifier("fullAccessNotice.dismiss")},
                12)
      .padding("horizontal", 16)
      .padding("vertical", 12)
      .background(RoundedRectangle(12).fill(Color::rgb(0.25, 0.19, 0.10)))
      .accessibilityIdentifier("fullAccessNotice");
}

}  // namespace orvale::keyboard
