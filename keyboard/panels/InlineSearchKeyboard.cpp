/*
 * Draws the small search keyboard and turns its touches into edits of one bound string. body()
 * makes each key a SearchKey or SearchActionKey view, whose face goes through pressable(); that
 * handler keeps the pressed state and runs the key's action when the touch ends. The actions are
 * closures holding copies of the binding, the services pointer and the callbacks, so they do not
 * refer back to the InlineSearchKeyboard value that built them. Editing keys change the text
 * before they sound, while search and Done sound before they call out.
 */
#include "keyboard/panels/InlineSearchKeyboard.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/text/Text.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

Color keyGrey() { return Color::white(0.67); }
Color pressedLetterGrey() { return Color::white(0.85); }
Color keyboardBackground() { return Color::white(0.82); }

// Pressed from the first touch until the finger lifts; the action runs at the lift, wherever
// the finger is by then. A touch the system takes away does nothing.
Node pressable(Node face, State<bool> pressed, std::function<void()> action) {
  return face.onTouch([pressed, action = std::move(action)](const Touch& t) {
    switch (t.phase) {
      case TouchPhase::began:
      case TouchPhase::changed:
        // Moves arrive here as well, so the check avoids setting the state again for each one.
        if (!pressed.get()) pressed.set(true);
        return;
      case TouchPhase::ended:
        // Released before the action runs, because search and Done may close the keyboard from
        // inside it.
        pressed.set(false);
        if (action) action();
        return;
      case TouchPhase::cancelled: pressed.set(false); return;
    }
  });
}

// A letter key. It has no width of its own: keys in a row stretch to share it, at a fixed height
// of 32. The identifier comes from the letter, so "q" gives "search.key.q".
struct SearchKey {
  std::string letter;
  std::function<void()> action;

  Node body(Context& ctx) const {
    auto pressed = ctx.state<bool>("isPressed");
    Node face = ZStack({RoundedRectangle(5).fill(pressed.get() ? pressedLetterGrey() : Color::white(1)),
                        Text(letter).font(Font::system(18)).foregroundStyle(Color::rgb(0, 0, 0))})
                    .frameLimits({}, infinity, 32, 32);
    return pressable(std::move(face), pressed, action).accessibilityIdentifier("search.key." + letter);
  }
};

// A key with its own content and colour. Pressing it fades that colour to 0.7 opacity instead of
// switching to the letters' pressed grey.
struct SearchActionKey {
  std::string name;  // for the accessibility identifier
  Node content;
  Color backgroundColor;
  std::optional<double> width;  // none: the key stretches
  std::function<void()> action;

  Node body(Context& ctx) const {
    auto pressed = ctx.state<bool>("isPressed");
    Node face = ZStack({RoundedRectangle(5).fill(pressed.get() ? backgroundColor.opacity(0.7) : backgroundColor), content});
    // Search and delete pass 38 and stay that wide; space passes none and takes the room its
    // neighbours leave.
    if (width)
      face.frame(*width, 32);
    else
      face.frameLimits({}, infinity, 32, 32);
    return pressable(std::move(face), pressed, action).accessibilityIdentifier("search." + name);
  }
};

}  // namespace

const std::vector<std::vector<std::string>>& InlineSearchKeyboard::letterRows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"},
      {"a", "s", "d", "f", "g", "h", "j", "k", "l"},
      {"z", "x", "c", "v", "b", "n", "m"}};
  return rows;
}

Node InlineSearchKeyboard::body(Context& ctx) const {
  const Binding<std::string> bound = text;
  auto s = services;
  // Without services the keys still work, silently. The captured pointer keeps the services alive
  // as long as a key's action exists.
  auto sound = [s](int id) {
    if (s) s->playSound(id);
  };
  // Returns an action for one piece of text. It reads the binding when the key is released, not
  // when the key is built, so "t" after "ca" gives "cat" even if this view was built while the
  // text was empty.
  auto append = [bound, sound](std::string piece) {
    return [bound, sound, piece] {
      bound.set(bound.get() + piece);
      sound(KeyboardHaptics::lightSoundID);
    };
  };
  // Captures `ctx` by reference, so it may be called only while body() runs; the actions it hands
  // to the keys hold no such reference.
  auto letters = [&](const std::vector<std::string>& row) {
    std::vector<Node> keys;
    for (const auto& l : row) keys.push_back(ctx.view(SearchKey{l, append(l)}));
    return keys;
  };
  const Color black = Color::rgb(0, 0, 0), white = Color::white(1);
  const Color accent = typing::keyboardAccentBlue();

  std::vector<Node> third;
  third.push_back(ctx.view(SearchActionKey{
      "search", Symbol("magnifyingglass").font(Font::system(14, "semibold")).foregroundStyle(white), accent, 38,
      [sound, search = onSearch, dismiss = onDismiss] {
        sound(KeyboardHaptics::firmSoundID);
        if (search) search();
        if (dismiss) dismiss();
      }}));
  // A missing third row leaves just search and delete here, rather than reading past the end of
  // `rows`.
  for (auto& k : letters(rows.size() > 2 ? rows[2] : std::vector<std::string>{})) third.push_back(std::move(k));
  third.push_back(ctx.view(SearchActionKey{"delete", Symbol("delete.left").font(Font::system(16)).foregroundStyle(black),
                                           keyGrey(), 38, [bound, sound] {
                                             const std::string current = bound.get();
                                             // Counts whole characters, not bytes: "ab" followed
                                             // by a flag made of two code points counts as 3, and
                                             // keeping 2 leaves "ab". The zero check must come
                                             // before n - 1, which would wrap around for an empty
                                             // text.
                                             const std::size_t n = platform::text::characterCount(current);
                                             if (n == 0) return;
                                             bound.set(std::string(platform::text::prefix(current, n - 1)));
                                             sound(KeyboardHaptics::lightSoundID);
                                           }}));

  std::vector<Node> fourth = {
      ctx.view(SearchActionKey{"space", Text("space").font(Font::system(14)).foregroundStyle(black), white, std::nullopt,
                               append(" ")}),
      ctx.view(SearchActionKey{"clear", Symbol("xmark.circle.fill").font(Font::system(16)).foregroundStyle(Color::secondary()),
                               keyGrey(), 44,
                               [bound, sound] {
                                 // Unlike delete, this sets the text and clicks even when there is
                                 // nothing to remove.
                                 bound.set("");
                                 sound(KeyboardHaptics::lightSoundID);
                               }}),
      ctx.view(SearchActionKey{"done", Text("Done").font(Font::system(14, "medium")).foregroundStyle(white), accent, 60,
                               [sound, dismiss = onDismiss] {
                                 // Leaves the text as it is, so the caller can show results for it
                                 // after closing.
                                 sound(KeyboardHaptics::firmSoundID);
                                 if (dismiss) dismiss();
                               }})};

  auto row = [](std::vector<Node> keys, double spacing) { return HStack(std::move(keys), spacing).maxWidthInfinity(); };
  // Absent rows become empty ones, so short input is harmless. The second row gets 14 more on each
  // side, since the standard layout has nine letters there against ten above.
  return VStack({row(letters(rows.size() > 0 ? rows[0] : std::vector<std::string>{}), 3),
                 row(letters(rows.size() > 1 ? rows[1] : std::vector<std::string>{}), 3).padding("horizontal", 14),
                 row(std::move(third), 3), row(std::move(fourth), 4)},
                4)
      .maxWidthInfinity()
      .padding("horizontal", 4)
      .padding("vertical", 6)
      .background(keyboardBackground())
      .accessibilityIdentifier("emoji.searchKeyboard");
}

}  // namespace orvale::keyboard
