/*
 * Builds the clipboard panel from the view model's two lists and a few values kept in the context.
 * A fixed header stands above a body that is either the custom-text form or the scrolling
 * sections, as the picker mode says; the header's add button and the form's two buttons change
 * that mode. Edits to the items go through the view model, which the panel observes, and the
 * button closures hold it weakly.
 */
#include "keyboard/panels/ClipboardPanel.h"

#include "keyboard/KeyboardViewModel.h"
#include "keyboard/panels/ClipboardItemRow.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

Node sectionHeader(const char* symbol, Color symbolColor, const char* label) {
  return HStack({Symbol(symbol).font(Font::system(11)).foregroundStyle(symbolColor),
                 Text(label).font(Font::system(11, "semibold")).foregroundStyle(Color::white(1, 0.5)), Spacer()})
      .maxWidthInfinity()
      .padding("horizontal", 16)
      .padding("top", 12);
}

Node emptyState(bool fullAccess) {
  // Without Full Access the app's history never reaches the keyboard: say so, not that it will appear.
  std::string history = fullAccess ? "Your transcription history will appear here." : "Allow Full Access to see your transcription history here.";
  return VStack({Symbol("doc.on.clipboard").font(Font::system(40)).foregroundStyle(Color::white(1, 0.3)),
                 Text("No clipboard items").font(Font::system(15, "medium")).foregroundStyle(Color::white(1, 0.5)),
                 Text(history + "\nClick + to add custom text.")
                     .font(Font::system(13))
                     .foregroundStyle(Color::white(1, 0.4))
                     .multilineTextAlignment("center")},
                12)
      .padding("top", 40)
      .accessibilityIdentifier("clipboard.empty");
}

// A full-width button of the form.
Node formButton(std::string title, std::string weight, Color text, Color fill, std::function<void()> action, std::string id) {
  return Button(std::move(action), Text(std::move(title))
                                       .font(Font::system(15, std::move(weight)))
                                       .foregroundStyle(text)
                                       .maxWidthInfinity()
                                       .padding("vertical", 12)
                                       .background(RoundedRectangle(10).fill(fill)))
      .buttonStyle("plain")
      .maxWidthInfinity()
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

Node ClipboardPanel::body(Context& ctx) const {
  auto vm = viewModel;
  if (vm) ctx.observe(*vm);
  auto pickerMode = ctx.state<ClipboardPickerMode>("pickerMode", ClipboardPickerMode::none);
  auto customText = ctx.state<std::string>("customText", "");
  auto isTextFieldFocused = ctx.state<bool>("isTextFieldFocused", false);
  auto s = services;
  auto dismiss = onDismiss;
  // Late calls (a tap that arrives as the panel goes) reach the view model only while it lives.
  std::weak_ptr<KeyboardViewModel> weak = vm;
  // Turns an operation on the model into a closure without arguments, the shape the buttons take.
  // The locked pointer keeps the model alive until op returns; with a null or expired model the
  // closure does nothing.
  auto withModel = [weak](auto op) {
    return [weak, op] {
      if (auto m = weak.lock()) op(*m);
    };
  };

  // The two spacers share the free width around the title. Cancel here closes the whole panel even
  // from the form, whereas the form's own Cancel goes back to the list.
  Node header = HStack({Button(dismiss, Text("Cancel").font(Font::system(15, "medium")).foregroundStyle(Color::white(1, 0.6)))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("clipboard.cancel"),
                        Spacer(),
                        HStack({Symbol("doc.on.clipboard").foregroundStyle(Color::named("blue")),
                                Text("Clipboard").foregroundStyle(Color::white(1))},
                               6)
                            .font(Font::system(16, "semibold")),
                        Spacer(),
                        Button([pickerMode] { pickerMode.set(ClipboardPickerMode::addCustom); },
                               Symbol("plus.circle.fill").font(Font::system(20)).foregroundStyle(Color::named("blue")))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("clipboard.add")})
                    .padding("horizontal", 16)
                    .padding("top", 12)
                    .padding("bottom", 8);

  Node body;
  if (pickerMode.get() == ClipboardPickerMode::addCustom) {
    // Shared by the form's Cancel and Save; clearing the text along with the mode makes the next
    // form start empty.
    auto leave = [customText, pickerMode] {
      customText.set("");
      pickerMode.set(ClipboardPickerMode::none);
    };
    // Governs only the Save button: "" disables it at half opacity, while a single space leaves it
    // enabled at full opacity.
    const bool empty = customText.get().empty();
    Node field = VStack({TextField("Enter text to save...", customText.binding(), kFieldMinLines, kFieldMaxLines)
                             .textFieldStyle("plain")
                             .font(Font::system(16))
                             .foregroundStyle(Color::white(1))
                             .focused(isTextFieldFocused.binding())
                             .maxWidthInfinity()
                             .accessibilityIdentifier("clipboard.field")})
                     .maxWidthInfinity()
                     .padding(12)
                     .background(RoundedRectangle(10).fill(Color::white(1, 0.1)));
    // The extra stack keeps the 16 points outside the rounded background; padding set on the field
    // itself would fall inside it.
    field = HStack({std::move(field)}).maxWidthInfinity().padding("horizontal", 16);
    // Saved as typed: a text of spaces only is a text.
    auto save = [customText, leave, withModel] {
      // Copied before leave() clears the state. withModel only builds a closure, so the trailing
      // () is what runs it; with the model gone nothing is stored, yet the form still closes.
      const std::string text = customText.get();
      withModel([text](KeyboardViewModel& m) { m.addCustomClipboardItem(text); })();
      leave();
    };
    body = VStack({Text("Add Custom Text").font(Font::system(15, "medium")).foregroundStyle(Color::white(1, 0.8)).padding("top", 16),
                   std::move(field),
                   HStack({formButton("Cancel", "medium", Color::white(1, 0.6), Color::white(1, 0.1), leave, "clipboard.form.cancel"),
                           formButton("Save", "semibold", Color::white(1), Color::named("blue"), save, "clipboard.form.save")
                               .disabled(empty)
                               .opacity(empty ? 0.5 : 1)},
                          12)
                       .maxWidthInfinity()
                       .padding("horizontal", 16),
                   Spacer()},
                  16)
               .frameLimits({}, infinity, {}, infinity, "top")
               .onAppear([isTextFieldFocused] { isTextFieldFocused.set(true); })
               .accessibilityIdentifier("clipboard.form");
  } else {
    std::vector<Node> list;
    // One branch is a temporary vector, so the conditional yields a temporary either way, and the
    // const reference keeps it alive to the end of this block. The loops therefore walk a
    // snapshot, and a missing model gives two empty lists.
    const auto& pinned = vm ? vm->clipboard.pinned.get() : std::vector<ClipboardItem>{};
    const auto& recent = vm ? vm->clipboard.recent.get() : std::vector<ClipboardItem>{};
    // The item is captured by value because the closure outlives the lists above. Insertion runs
    // before dismissal, and a model that is gone skips the insertion but not the dismissal.
    auto tap = [withModel, dismiss](const ClipboardItem& item) {
      return [insert = withModel([item](KeyboardViewModel& m) { m.insertClipboardItem(item); }), dismiss] {
        insert();
        if (dismiss) dismiss();
      };
    };
    // Both sections share one stack and a pinned dictation can stand in both with one id, so a
    // row's identity is its section and its item.
    if (!pinned.empty()) {
      list.push_back(sectionHeader("pin.fill", Color::named("yellow"), "PINNED"));
      for (const auto& item : pinned) {
        const std::string id = "clipboard.pinned." + item.id.uuidString();
        // The initialisers follow the struct's field order: the {} after the tap is onPin, so a
        // pinned row has no pin button. In the recent rows below, the two {} are onUnpin and
        // onDelete.
        ClipboardItemRow row{item, tap(item), {}, withModel([item](KeyboardViewModel& m) { m.unpinClipboardItem(item); }),
                             withModel([item](KeyboardViewModel& m) { m.deleteClipboardItem(item); }), s, id};
        list.push_back(view(std::move(row)).id(id));
      }
    }
    if (!recent.empty()) {
      list.push_back(sectionHeader("clock", Color::white(1, 0.5), "RECENT"));
      for (const auto& item : recent) {
        const std::string id = "clipboard.recent." + item.id.uuidString();
        ClipboardItemRow row{item, tap(item), withModel([item](KeyboardViewModel& m) { m.pinClipboardItem(item); }), {}, {}, s, id};
        list.push_back(view(std::move(row)).id(id));
      }
    }
    // A missing model counts as having access, so the text then mentions the history without
    // asking for a permission that was not checked.
    if (pinned.empty() && recent.empty()) list.push_back(emptyState(!vm || vm->hasFullAccess.get()));
    body = ScrollView(VStack(std::move(list), 8).maxWidthInfinity().padding("bottom", 20))
               .frameLimits({}, infinity, {}, infinity, "top")
               .accessibilityIdentifier("clipboard.list");
  }

  // Loading is tied to appearance and kept out of body, which can be built again while the panel
  // is open and would then reload each time.
  return VStack({std::move(header), Divider().background(Color::white(1, 0.1)), std::move(body)}, 0)
      .frameLimits({}, infinity, {}, infinity, "top")
      .background(LinearGradient(Gradient{{Color::white(0.12), Color::white(0.08)}, "top", "bottom"}))
      .onAppear(withModel([](KeyboardViewModel& m) { m.loadClipboardItems(); }))
      .transition("opacity")
      .accessibilityIdentifier("panel.clipboard");
}

}  // namespace orvale::keyboard
