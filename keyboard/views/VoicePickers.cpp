/*
 * Builds four wheel sheets on one shared layout. Each body keeps the wheel's choice as a string in
 * the context's state, starting from initialSelection, and gives every row a key of the same kind.
 * On confirm a closure turns the string back into a language, context, mode or app and passes it
 * to onSelect; Cancel goes straight to onCancel. The strings from initialSelection, the row keys
 * and the comparison in confirm must therefore keep the same format.
 */
#include "keyboard/views/VoicePickers.h"

#include "core/ui/IconText.h"
#include "keyboard/views/VoiceStyle.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

struct Title {
  std::string symbol;  // none for a text-only title
  Color symbolColor;
  std::string text;
};

// The sheet every picker shares: Cancel, the title and the confirm button over the wheel.
Node sheet(const Title& title, std::string confirm, Color accent, std::function<void()> onCancel,
           std::function<void()> onConfirm, std::string wheelLabel, Binding<std::string> selection,
           std::vector<std::pair<std::string, Node>> rows, std::string id) {
  std::vector<Node> titleRow;
  // Without a symbol nothing is added, so the row's spacing of 6 leaves no gap before the text.
  if (!title.symbol.empty())
    titleRow.push_back(Symbol(title.symbol).font(Font::system(16, "semibold")).foregroundStyle(title.symbolColor));
  titleRow.push_back(Text(title.text).font(Font::system(16, "semibold")).foregroundStyle(Color::named("white")));
  Node header = HStack({Button(std::move(onCancel), Text("Cancel").font(Font::system(15, "medium")).foregroundStyle(Color::white(1, 0.6)))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("picker.cancel"),
                        Spacer(), HStack(std::move(titleRow), 6), Spacer(),
                        Button(std::move(onConfirm), Text(confirm).font(Font::system(15, "semibold")).foregroundStyle(accent))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("picker.confirm")})
                    .padding("horizontal", 16)
                    .padding("top", 12)
                    .padding("bottom", 8);
  // The limits let both wheel and sheet grow to fill the space given. The inner identifiers are
  // the same in all the pickers; the one passed in tells the sheets apart.
  return VStack({std::move(header), Divider().background(Color::white(1, 0.1)),
                 WheelPicker(std::move(wheelLabel), std::move(selection), std::move(rows))
                     .frameLimits({}, infinity, {}, infinity)
                     .accessibilityIdentifier("picker.wheel")},
                0)
      .frameLimits({}, infinity, {}, infinity)
      .background(LinearGradient(voice::sheetGradient()))
      .transition("opacity")
      .accessibilityIdentifier(std::move(id));
}

Node row(std::vector<Node> content) { return HStack(std::move(content), 10).foregroundStyle(Color::named("white")); }

}  // namespace

// The word none stands for no translation and wins over the language: disabled with Spanish
// selected still starts at none.
std::string TranslationWheelPicker::initialSelection() const {
  return isTranslationEnabled ? std::string(platform::rawValue(selectedLanguage)) : "none";
}

Node TranslationWheelPicker::body(Context& ctx) const {
  auto selection = ctx.state<std::string>("selection", initialSelection());
  std::vector<std::pair<std::string, Node>> rows;
  rows.emplace_back("none", row({Symbol("mic.fill").foregroundStyle(Color::secondary()), Text("No Translation")}));
  for (auto language : platform::allCases<Language>())
    rows.emplace_back(std::string(platform::rawValue(language)),
                      row({Text(flag(language)), LocalizedText("→ %@", {std::string(displayName(language))})}));
  // Copied so that the closure owns the callback; capturing this would leave it pointing at a
  // picker that may be gone by the time of the tap.
  auto select = onSelect;
  auto confirm = [selection, select] {
    if (selection.get() == "none") {
      select(false, std::nullopt);
      return;
    }
    // A raw value that names no language gives an empty optional, and then onSelect is not called.
    if (auto language = platform::fromRawValue<Language>(std::string_view(selection.get()))) select(true, *language);
  };
  return sheet({"globe", Color::named("pink"), "Translation"}, "Done", Color::named("pink"), onCancel, confirm,
               "Translation", selection.binding(), std::move(rows), "picker.translation");
}

std::string ContextWheelPicker::initialSelection() const {
  return activeContextId ? activeContextId->uuidString() : "none";
}

Node ContextWheelPicker::body(Context& ctx) const {
  auto selection = ctx.state<std::string>("selection", initialSelection());
  std::vector<std::pair<std::string, Node>> rows;
  // This key can't clash with a context's, since a UUID string never reads none.
  rows.emplace_back("none", row({Symbol("circle.slash"), Text("No Context")}));
  for (const auto& c : contexts) rows.emplace_back(c.id.uuidString(), row({ui::view(IconText{c.icon}), Text(c.name)}));
  auto select = onSelect;
  // The closure searches its own copy, the same list the rows were built from, so a shown row is
  // found even if the picker is gone.
  auto list = contexts;
  auto confirm = [selection, select, list] {
    if (selection.get() == "none") {
      select(std::nullopt);
      return;
    }
    for (const auto& c : list)
      if (c.id.uuidString() == selection.get()) {
        select(c);
        return;
      }
  };
  return sheet({"", Color::clear(), "Context"}, "Done", Color::named("purple"), onCancel, confirm, "Context",
               selection.binding(), std::move(rows), "picker.context");
}

// There is no row for no choice here, so the wheel starts at the first mode. With no modes the
// string is empty and confirm has nothing to loop over.
std::string PowerModeWheelPicker::initialSelection() const {
  return powerModes.empty() ? std::string() : powerModes.front().id.uuidString();
}

Node PowerModeWheelPicker::body(Context& ctx) const {
  auto selection = ctx.state<std::string>("selection", initialSelection());
  std::vector<std::pair<std::string, Node>> rows;
  for (const auto& m : powerModes)
    rows.emplace_back(m.id.uuidString(), row({Symbol(m.icon).foregroundStyle(Color::named("orange")), Text(m.name)}));
  auto select = onSelect;
  auto list = powerModes;
  auto confirm = [selection, select, list] {
    for (const auto& m : list)
      if (m.id.uuidString() == selection.get()) {
        select(m);
        return;
      }
  };
  return sheet({"bolt.fill", Color::named("orange"), "Power Mode"}, "Run", Color::named("orange"), onCancel, confirm,
               "Power Mode", selection.binding(), std::move(rows), "picker.powerMode");
}

std::string TethraAppPicker::initialSelection() const { return apps.empty() ? std::string() : apps.front().bundleId; }

Node TethraAppPicker::body(Context& ctx) const {
  auto selection = ctx.state<std::string>("selection", initialSelection());
  std::vector<std::pair<std::string, Node>> rows;
  for (const auto& a : apps) {
    std::vector<Node> content;
    // An app without an icon gets a row with its name alone, not an empty symbol.
    if (a.iconName) content.push_back(Symbol(*a.iconName).foregroundStyle(Color::named("orange")));
    content.push_back(Text(a.name));
    rows.emplace_back(a.bundleId, row(std::move(content)));
  }
  auto select = onSelect;
  auto list = apps;
  auto confirm = [selection, select, list] {
    // The bundle id is the key, so if two apps shared one, the first in the list would be
    // reported, once, because of the return.
    for (const auto& a : list)
      if (a.bundleId == selection.get()) {
        select(a);
        return;
      }
  };
  return sheet({"link.circle.fill", Color::named("orange"), "Start Tethra"}, "Start", Color::named("orange"), onCancel,
               confirm, "App", selection.binding(), std::move(rows), "picker.tethra");
}

}  // namespace orvale::keyboard
