/*
 * Draws the list in which the user picks a conversation context or none. The rows are built first,
 * "No Context" ahead of the given contexts, and then wrapped in a list with a title and a Cancel
 * button. A tap on a row passes the choice to onSelect and does not close the sheet itself,
 * whereas Cancel dismisses without calling onSelect.
 */
#include "app/screens/home/RecordingContextPicker.h"

#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

Node RecordingContextPicker::body(Context& ctx) const {
  // Copied so that the row closures own the callback and do not refer back to this picker.
  auto select = onSelect;
  auto row = [](std::function<void()> action, Node label, std::string id) {
    return Button(std::move(action), std::move(label))
        .listRowBackground(ColorView(Color::primary().opacity(0.05)))
        .accessibilityIdentifier(std::move(id));
  };
  std::vector<Node> noneLabel{Symbol("circle.slash").font(Font::title2()).foregroundStyle(Color::secondary()).frame(40, std::nullopt),
                              Text("No Context").foregroundStyle(Color::primary()), Spacer()};
  if (!activeContextId) noneLabel.push_back(Symbol("checkmark").foregroundStyle(AppTheme::accent()));
  std::vector<Node> rows{row([select] { if (select) select(std::nullopt); }, HStack(std::move(noneLabel), 12), "contextPicker.none")};

  for (const auto& c : contexts) {
    const Color tint = systemColor(color(c.color));
    std::vector<Node> texts{Text(c.name).foregroundStyle(Color::primary())};
    if (!c.description.empty())
      texts.push_back(Text(c.description).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(1));
    std::vector<Node> label{ZStack({Circle().fill(tint.opacity(0.15)).frame(40, 40), ui::view(IconText{c.icon, Font::title3(), Font::title3()})}),
                            VStack(std::move(texts), 2, "leading"), Spacer()};
    // An active id that matches no context leaves the list without any checkmark, since "No
    // Context" is marked only when there is no id.
    const bool active = activeContextId && *activeContextId == c.id;
    if (active) label.push_back(Symbol("checkmark").foregroundStyle(tint));
    // The closure holds its own copy of the context, and the row's identity is the UUID, so
    // contexts with equal names stay apart.
    rows.push_back(row([select, c] { if (select) select(c); }, HStack(std::move(label), 12), "contextPicker." + c.id.uuidString())
                       .id(c.id.uuidString()));
  }

  auto dismiss = ctx.environment().dismiss;
  Node list = List(std::move(rows))
                  .scrollContentBackground("hidden")
                  .background(ColorView(AppTheme::darkBase()))
                  .navigationTitle("Select Context")
                  .toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }));
  return NavigationStack(std::move(list));
}

}  // namespace orvale
