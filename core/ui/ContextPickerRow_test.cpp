/*
 * Hosts the picker with a small context type and checks what it shows and what it writes to the
 * binding. The fixture keeps the choice in shared storage, which the tests both set directly and
 * read after a tap. The cases follow the row's decisions: nothing visible, a hidden choice, a
 * choice that names no context, and no choice at all.
 */
#include "core/ui/ContextPickerRow.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using platform::UUID;

// Holds just the four fields that the PickableContext concept asks for.
struct Ctx {
  UUID id;
  std::string name, icon, description;
};

// The binding's closures copy the shared pointer, so the hosted row and the test work on the same
// value for as long as either holds it.
struct PickerFixture {
  std::shared_ptr<std::optional<UUID>> chosen = std::make_shared<std::optional<UUID>>();
  Ctx work{UUID::random(), "Work", "briefcase", "Formal replies to colleagues"};
  Ctx home{UUID::random(), "Home", "house", "Casual"};
  Binding<std::optional<UUID>> binding() {
    auto c = chosen;
    return Binding<std::optional<UUID>>([c] { return *c; }, [c](std::optional<UUID> v) { *c = v; });
  }
};

// Looks for the child in the background slot. Without one it gives clear, which matches none of
// the fills expected below.
Color pillFill(TestHost& host) {
  for (auto& c : host.get(byId("contextPill")).children())
    if (c.slot() == Slot::Background) return *c.color(prop::fill);
  return Color::clear();
}

TEST(ContextPickerRow, EmptyFormWhenNothingIsVisible) {
  PickerFixture f;
  *f.chosen = f.work.id;
  // The list can be empty in itself or because its one context is hidden. In the second case the
  // chosen context is the hidden one, and its name still does not appear, since the row tests for
  // visible contexts before it looks up the choice.
  for (auto [contexts, hidden] : {std::pair{std::vector<Ctx>{}, std::set<UUID>{}},
                                  std::pair{std::vector<Ctx>{f.work}, std::set<UUID>{f.work.id}}}) {
    TestHost host(ContextPickerRow<Ctx>{f.binding(), contexts, hidden});
    EXPECT_TRUE(host.exists(byText("No contexts available")));
    EXPECT_TRUE(host.exists(byText("Create a context to use as default")));
    EXPECT_FALSE(host.exists(byKind(NodeKind::Menu)));
    EXPECT_FALSE(host.exists(byText("Work")));
  }
}

TEST(ContextPickerRow, LabelPillAndEntries) {
  PickerFixture f;
  *f.chosen = f.home.id;  // chosen but hidden: shown, not offered
  TestHost host(ContextPickerRow<Ctx>{f.binding(), {f.work, f.home}, {f.home.id}});
  EXPECT_TRUE(host.exists(bySymbol("house")));
  EXPECT_EQ(host.findAll(byText("Home")).size(), 2u);  // title and pill; no menu entry
  EXPECT_EQ(pillFill(host), Color::named("teal"));
  EXPECT_EQ(host.get(byId("contextPill")).color(prop::foreground), Color::named("white"));

  // a selection naming no context: "None" everywhere, still a white-on-teal pill
  *f.chosen = UUID::random();
  // The value was changed behind the binding, so the runtime has to be told to build the row
  // again.
  host.runtime().invalidate();
  EXPECT_TRUE(host.exists(bySymbol("text.bubble")));
  EXPECT_TRUE(host.exists(byText("No default context")));
  EXPECT_EQ(pillFill(host), Color::named("teal"));

  // The label now reads "None", so "Work" can only be the menu entry.
  host.tap(byText("Work"));
  EXPECT_EQ(*f.chosen, f.work.id);
  host.runtime().invalidate();
  EXPECT_TRUE(host.exists(bySymbol("briefcase")));
  Node description = host.get(byText("Formal replies to colleagues"));
  EXPECT_EQ(description.number(prop::lineLimit), 1);

  host.tap(byKind(NodeKind::Label) && byText("None"));
  EXPECT_FALSE(f.chosen->has_value());
  host.runtime().invalidate();
  EXPECT_EQ(pillFill(host), Color::named("systemGray6"));
  EXPECT_EQ(host.get(byId("contextPill")).color(prop::foreground), Color::secondary());
  host.runtime().setColorScheme(ColorScheme::dark);
  host.pump();
  EXPECT_EQ(pillFill(host), Color::named("white").opacity(0.08));
}

}  // namespace
}  // namespace orvale
