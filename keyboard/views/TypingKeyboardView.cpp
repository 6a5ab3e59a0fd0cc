#include "keyboard/views/TypingKeyboardView.h"

#include "keyboard/views/VoiceStyle.h"

namespace orvale::keyboard {

using namespace ui;

Node TypingKeyboardView::body(Context&) const {
  auto key = [](std::function<void()> action, std::string symbol, std::string label, std::string id) {
    return Button(std::move(action), VStack({Symbol(std::move(symbol)).font(Font::system(16, "medium")),
                                             Text(std::move(label)).font(Font::system(10, "medium"))},
                                            3)
                                         .foregroundStyle(Color::white(1, 0.85))
                                         .frame(56, 48)
                                         .background(RoundedRectangle(8).fill(Color::white(1, 0.1))))
        .buttonStyle("plain")
        .accessibilityIdentifier(std::move(id));
  };
  return VStack({HStack({key(onSwitchToVoice, "mic.fill", "Voice", "typing.voice"),
                         key(onTranslationTap, "globe", "Translate", "typing.translation"),
                         key(onContextTap, "person", "Context", "typing.context"),
                         key(onModeTap, "text.alignleft", "Mode", "typing.mode"),
                         key(onTethraTap, "link", "Tethra", "typing.tethra")},
                        6)
                     .padding("top", 8),
                 Spacer(),
                 Text("The full keyboard is not here yet.").font(Font::system(13)).foregroundStyle(Color::white(1, 0.5)),
                 Spacer(),
                 HStack({key(onNextKeyboard, "globe", "Next", "typing.nextKeyboard"), Spacer()}).padding(8)},
                0)
      .frameLimits({}, infinity, {}, infinity)
      .accessibilityIdentifier("typing");
}

}  // namespace orvale::keyboard
