#include "keyboard/typing/QWERTYKeyboard.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/typing/AccentPopup.h"
#include "keyboard/typing/AccentTable.h"
#include "keyboard/typing/ActionKey.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/LetterKey.h"
#include "keyboard/typing/QWERTYLayout.h"
#include "keyboard/typing/ReturnProgrammableButton.h"
#include "keyboard/typing/SpaceBar.h"
#include "platform/text/TextDocumentProxy.h"

#include <boost/asio/post.hpp>

namespace orvale::keyboard {

using namespace ui;

namespace {
struct PopupState {
  bool showing = false;
  std::string letter;
  Bounds keyFrame;
};

// The automatic shift follows the text before the cursor between the keyboard's renders too:
// a key does not build the keyboard again, so each change of the typing context is checked
// once the key (or the host's edit) that made it is done, on its final text.
// The keyboard's shift state, held where the keyboard does not observe it (a view observes an
// observable object it keeps as its state): only the keys that show it are built again.
struct ShiftHolder {
  std::shared_ptr<ShiftModel> model = std::make_shared<ShiftModel>();
};
struct ShiftFollower : std::enable_shared_from_this<ShiftFollower> {
  platform::ScopedConnection connection;
  std::string checked;  // the text before the cursor the last check (or render) saw
};
// The shift key: its icon and highlight follow the shift state, which patches them and builds
// no key again, as for the letters.
struct ShiftKey {
  SharedInput<ShiftModel> shift;
  SharedInput<const TypingServices> services;

  Node body(Context&) const {
    ActionKey key;
    key.services = services;
    key.identifier = "key.shift";
    key.follows = shift.object;
    key.look = [model = shift.object](std::string& icon, bool& highlighted) {
      icon = std::string(QWERTYLayout::shiftIcon(model->state.get()));
      highlighted = model->state.get() != ShiftState::lowercase;
    };
    key.action = [model = shift.object] { model->set(QWERTYLayout::afterShiftKey(model->state.get())); };
    return view(key);
  }
};
}  // namespace

Node QWERTYKeyboard::body(Context& ctx) const {
  if (viewModel) ctx.observe(*viewModel);
  // The shift state lives in an object the letters and the shift key observe: a change of it
  // builds those keys again, not the keyboard.
  std::shared_ptr<ShiftModel> shift =
      ctx.stateObject<ShiftHolder>("shiftState", [] { return std::make_shared<ShiftHolder>(); }).model;
  auto layout = ctx.state<KeyboardLayoutState>("layoutState", KeyboardLayoutState::letters);
  auto popup = ctx.state<PopupState>("accentPopup");
  auto keyboardFrame = ctx.state<Bounds>("keyboardFrame");
  const bool compact = sizing.themeSize == KeyboardThemeSize::compact;
  const double spacing = compact ? 4 : 8;
  auto typing = std::make_shared<KeyboardTyping>(textDocumentProxy, viewModel, services);

  auto showPopup = [popup](const std::string& letter, const Bounds& frame) {
    popup.set(PopupState{true, letter, frame});
  };
  auto actionKey = [&](std::string id) {
    ActionKey k;
    k.services = services;
    k.identifier = std::move(id);
    return k;
  };

  const KeyboardLayoutState current = layout.get();
  const auto& rows = QWERTYLayout::rows(current);
  std::vector<Node> rowNodes;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<Node> keys;
    if (r == 2) {
      if (current == KeyboardLayoutState::letters) {
        keys.push_back(view(ShiftKey{shift, services}).frame(42, std::nullopt));
      } else {
        ActionKey left = actionKey("key.toggle");
        left.text = std::string(QWERTYLayout::layoutToggleLabel(current));
        left.action = [layout] { layout.set(QWERTYLayout::afterLayoutToggle(layout.get())); };
        keys.push_back(view(left).frame(42, std::nullopt));
      }
    }
    for (const auto& c : rows[r]) {
      LetterKey key;
      key.longPressDuration = kLongPressDuration;
      key.services = services;
      if (current == KeyboardLayoutState::letters) {
        key.letter = c;
        key.shift = shift;
        key.action = [typing, shift, c] {
          typing->typeCharacter(QWERTYLayout::letterInCase(c, shift->state.get()));
          // Only a change of the shift builds the letters again: a letter typed in lower case
          // leaves them as they are.
          shift->set(QWERTYLayout::afterLetter(shift->state.get()));
        };
        key.onShowAccentPopup = showPopup;
      } else {
        key.letter = c;
        key.action = [typing, layout, c] {
          typing->typeCharacter(c);
          if (QWERTYLayout::afterCharacter(layout.get(), c) != layout.get())
            layout.set(QWERTYLayout::afterCharacter(layout.get(), c));
        };
        if (hasAccents(c)) key.onShowAccentPopup = showPopup;
      }
      keys.push_back(view(key));
    }
    if (r == 2) {
      ActionKey del = actionKey("key.delete");
      del.icon = "delete.left";
      del.enableLongPressRepeat = true;
      del.action = [typing, shift] {
        ShiftState s = shift->state.get();
        typing->deleteOne(s);
        shift->set(s);
      };
      del.onSwipeDelete = [typing, shift](int words) {
        ShiftState s = shift->state.get();
        typing->deleteWords(words, s);
        shift->set(s);
      };
      keys.push_back(view(del).frame(42, std::nullopt));
    }
    // Each row takes the keyboard's width, which its letter keys share.
    Node row = HStack(std::move(keys), 6).frameLimits({}, infinity, {}, {});
    if (r == 1 && current == KeyboardLayoutState::letters) row.padding("horizontal", 18);
    rowNodes.push_back(std::move(row));
  }

  // ---- the bottom row ----
  std::vector<Node> bottom;
  ActionKey layoutKey = actionKey("key.layout");
  layoutKey.text = std::string(QWERTYLayout::layoutKeyLabel(current));
  layoutKey.action = [layout] { layout.set(QWERTYLayout::afterLayoutKey(layout.get())); };
  bottom.push_back(view(layoutKey).frame(58, std::nullopt));
  ActionKey emoji = actionKey("key.emoji");
  emoji.icon = "face.smiling";
  emoji.action = [vm = viewModel, s = services] {
    if (s) s->playSound(KeyboardHaptics::lightSoundID);
    if (vm) vm->showEmojiPanel = true;
  };
  bottom.push_back(view(emoji).frame(42, std::nullopt));
  bottom.push_back(view(SpaceBar{[typing] { typing->typeCharacter(" "); }, textDocumentProxy, services}));
  if (showProgrammableNextToReturn && viewModel)
    bottom.push_back(view(ReturnProgrammableButton{returnProgrammableAction, viewModel, sizing, services})
                         .frame(compact ? 30 : 35, std::nullopt));
  ActionKey ret = actionKey("key.return");
  ret.text = "return";
  ret.action = [typing] { typing->returnKey(); };
  bottom.push_back(view(ret).frame(showProgrammableNextToReturn ? 55 : 95, std::nullopt));

  auto proxy = textDocumentProxy.lock();
  const std::string before = proxy ? proxy->documentContextBeforeInput().value_or("") : "";
  if (viewModel) {
    auto& follower =
        ctx.stateObject<ShiftFollower>("shiftFollower", [] { return std::make_shared<ShiftFollower>(); });
    follower.checked = before;
    std::weak_ptr<ShiftFollower> weakFollower = follower.weak_from_this();
    auto check = [weakFollower, typing, shift, weakProxy = textDocumentProxy] {
      auto self = weakFollower.lock();
      auto p = weakProxy.lock();
      if (!self || !p) return;
      std::string now = p->documentContextBeforeInput().value_or("");
      if (now == self->checked) return;
      self->checked = std::move(now);
      shift->set(typing->followContext(shift->state.get()));
    };
    follower.connection = viewModel->currentTypingContext.didChange().connect(
        [check, executor = ctx.runtime().executor()](const std::string&) { boost::asio::post(executor, check); });
  }

  Node keyboard = VStack({VStack(std::move(rowNodes), spacing).frameLimits({}, infinity, {}, {}),
                          HStack(std::move(bottom), 6).frameLimits({}, infinity, {}, {})},
                         spacing)
                      .frameLimits({}, infinity, {}, {})
                      .padding("horizontal", 3)
                      .padding("vertical", compact ? 2 : 4)
                      .onFrameChange([keyboardFrame](const Bounds& frame) {
                        if (frame != keyboardFrame.get()) keyboardFrame.set(frame);
                      })
                      // The automatic shift follows every change of the text before the cursor.
                      .onChange<std::string>(before, [typing, shift](const std::string&, const std::string&) {
                        shift->set(typing->followContext(shift->state.get()));
                      })
                      .accessibilityIdentifier("qwerty");

  const PopupState& p = popup.get();
  if (p.showing)
    if (const auto* accents = accentsFor(p.letter)) {
      AccentPopup pop;
      pop.accents = *accents;
      pop.letter = p.letter;
      pop.keyFrame = p.keyFrame;
      pop.shiftState = shift->state.get();
      pop.keyboardFrame = keyboardFrame.get();
      pop.onSelect = [typing, popup](const std::string& variant) {
        typing->insertAccent(variant);
        popup.set(PopupState{});
      };
      pop.onCancel = [popup] {
        if (popup->showing) popup.set(PopupState{});
      };
      keyboard.overlay(view(pop).transition("opacity"));
    }
  return keyboard;
}

}  // namespace orvale::keyboard
