#pragma once
// A compact row for choosing one conversation context, or none, from a pull-down menu. The
// choice is the caller's binding to an optional context identifier; hidden contexts are not
// offered but are still shown when chosen.
//
// Written over the fields it reads of a context (identifier, name, symbol, description), so
// that it does not depend on the whole context record.

#include "core/ui/IconText.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <concepts>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

template <class Context>
concept PickableContext = requires(const Context& c) {
  { c.id } -> std::convertible_to<platform::UUID>;
  { c.name } -> std::convertible_to<std::string>;
  { c.icon } -> std::convertible_to<std::string>;
  { c.description } -> std::convertible_to<std::string>;
};

// The parts of the row that do not depend on the context type.
struct ContextPickerParts {
  // Shown when no context can be offered.
  static ui::Node emptyForm();
  static ui::Node tile(std::string symbol);
  // Title, subtitle and pill of the menu's label.
  static ui::Node label(ui::Context& ctx, bool hasSelection, const std::optional<std::string>& name,
                        const std::optional<std::string>& icon, const std::optional<std::string>& description);
};

template <PickableContext Context>
struct ContextPickerRow {
  ui::Binding<std::optional<platform::UUID>> selection;
  std::vector<Context> contexts;
  std::set<platform::UUID> hiddenContextIds;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    std::vector<const Context*> visible;
    for (auto& c : contexts)
      if (!hiddenContextIds.contains(c.id)) visible.push_back(&c);
    if (visible.empty()) return ContextPickerParts::emptyForm();

    const std::optional<platform::UUID> chosen = selection.get();
    const Context* selected = nullptr;
    if (chosen)
      for (auto& c : contexts)
        if (c.id == *chosen) {
          selected = &c;
          break;
        }
    Node label = selected ? ContextPickerParts::label(ctx, chosen.has_value(), selected->name, selected->icon, selected->description)
                          : ContextPickerParts::label(ctx, chosen.has_value(), std::nullopt, std::nullopt, std::nullopt);
    auto sel = selection;
    std::vector<Node> items{Button([sel] { sel.set(std::nullopt); }, Label("None", "minus.circle")), Divider()};
    for (const Context* c : visible) {
      // A context's icon is a symbol name or an emoji, which is no symbol: an emoji is drawn as
      // text, in the place of a label's symbol.
      Node entry = Button([sel, id = c->id] { sel.set(id); },
                          isSymbolIconName(c->icon) ? Label(c->name, c->icon) : HStack({Text(c->icon), Text(c->name)}));
      entry.id(c->id.uuidString());
      entry.accessibilityIdentifier("contextPicker." + c->id.uuidString());
      items.push_back(std::move(entry));
    }
    Node menu = Menu(std::move(label), std::move(items));
    menu.buttonStyle("plain");
    return menu;
  }
};

}  // namespace orvale
