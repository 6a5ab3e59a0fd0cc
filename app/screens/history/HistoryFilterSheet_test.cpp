/*
 * Drives the sheet through a TestHost by tapping identifiers, then checks the bound values, the
 * drawn tree and the recorded haptics. FilterHost stands in for the history list: its fields back
 * the bindings, and a write through a binding also bumps a counter so that the sheet is drawn
 * again. Tests fill the fields before show(), because a direct write to them afterwards bumps
 * nothing.
 */
#include "app/screens/history/HistoryFilterSheet.h"

#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The closures made in show() hold this and references to the fields, so the object must stay at
// its address once shown. host is declared last and so destroyed first, while the fields its
// closures refer to still exist.
struct FilterHost {
  std::optional<platform::UUID> powerMode, context;
  std::optional<TranscriptionSource> source;
  std::vector<PowerMode> modes;
  std::vector<ConversationContext> contexts;
  int dismissed = 0;
  std::unique_ptr<TestHost> host;

  void show() {
    host = std::make_unique<TestHost>(Builder([this](Context& c) {
      // Nothing displays this counter. Setting a new value is what tells the runtime that the
      // plain fields behind the bindings have changed.
      auto inv = c.state<int>("tick", 0);
      auto bind = [inv](auto& value) {
        using T = std::remove_reference_t<decltype(value)>;
        return Binding<T>([&value] { return value; }, [&value, inv](T v) {
          value = std::move(v);
          inv.set(*inv + 1);
        });
      };
      return c.view(HistoryFilterSheet{bind(powerMode), bind(context), bind(source), modes, contexts});
    }));
    host->runtime().environment().dismiss = [this] { ++dismissed; };
  }
  // Returns the identifier of the row around each checkmark in tree order, so a comparison checks
  // which rows are marked and how many.
  std::vector<std::string> marked() {
    std::vector<std::string> out;
    std::function<void(const Node&, const std::string&)> walk = [&](const Node& n, const std::string& row) {
      const auto id = n.string(prop::accessibilityIdentifier);
      // Hands the nearest enclosing "filter." identifier down to the children. The checkmark's own
      // identifier is excluded, since it names the mark and not a row.
      const auto& current = id.rfind("filter.", 0) == 0 && id != "filter.checkmark" ? id : row;
      if (id == "filter.checkmark") out.push_back(row);
      for (const auto& c : n.children()) walk(c, current);
    };
    walk(host->tree(), "");
    return out;
  }
};

PowerMode filterMode(std::string name, bool archived) {
  PowerMode m;
  m.id = platform::UUID::random();
  m.name = std::move(name);
  m.icon = "envelope";
  m.isArchived = archived;
  return m;
}

ConversationContext filterContext(std::string name, std::string icon) {
  ConversationContext c;
  c.id = platform::UUID::random();
  c.name = std::move(name);
  c.icon = std::move(icon);
  return c;
}

TEST(HistoryFilterSheet, OffersLiveModesEveryContextAndTheFiveSourcesAndMarksFromTheBindings) {
  FilterHost f;
  f.modes = {filterMode("Mail", false), filterMode("Old", true)};
  f.contexts = {filterContext("Work", "💼")};
  f.show();
  auto& h = *f.host;
  EXPECT_TRUE(h.exists(byId("filter.powerMode.Mail")));
  EXPECT_FALSE(h.exists(byId("filter.powerMode.Old")));
  EXPECT_TRUE(h.exists(byText("💼")));
  for (const char* s : {"app", "tethra", "keyboardAI", "edit", "prediction"}) EXPECT_TRUE(h.exists(byId(std::string("filter.source.") + s)));
  EXPECT_EQ(f.marked(), (std::vector<std::string>{"filter.allPowerModes", "filter.allContexts", "filter.allSources"}));
  EXPECT_FALSE(h.exists(byId("filter.clearAll")));

  HapticRecorder haptics;
  h.tap(byId("filter.source.edit"));
  h.tap(byId("filter.source.edit"));  // no toggling off
  EXPECT_EQ(f.source, TranscriptionSource::edit);
  // The second tap writes the value already set but still gives its selection haptic, hence two
  // events.
  EXPECT_EQ(haptics.events().size(), 2u);
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"selection", "", 1}));
  h.tap(byId("filter.powerMode.Mail"));
  EXPECT_EQ(f.marked(), (std::vector<std::string>{"filter.powerMode.Mail", "filter.allContexts", "filter.source.edit"}));
  EXPECT_TRUE(h.exists(byId("filter.clearAll")));
  EXPECT_EQ(f.dismissed, 0) << "choices do not close the sheet";

  haptics.clear();
  h.tap(byId("filter.clearAll"));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  EXPECT_FALSE(f.powerMode || f.context || f.source);
  EXPECT_FALSE(h.exists(byId("filter.clearAll")));
  h.tap(byId("filter.done"));
  EXPECT_EQ(f.dismissed, 1);
}

TEST(HistoryFilterSheet, AChoiceNoLongerListedMarksNoRowButKeepsClearAll) {
  FilterHost f;
  // Neither selected id has a row: one mode is archived, the other id is random. Both filters
  // still hold a value, so their "all" rows stay unmarked too.
  auto old = filterMode("Old", true);
  f.modes = {old};
  f.powerMode = old.id;
  f.context = platform::UUID::random();  // a context that was removed
  f.show();
  EXPECT_EQ(f.marked(), std::vector<std::string>{"filter.allSources"});
  EXPECT_TRUE(f.host->exists(byId("filter.clearAll")));
  // Three filter sections and the one with the clear button.
  EXPECT_EQ(f.host->findAll(byKind(NodeKind::Section)).size(), 4u);
  EXPECT_EQ(HistoryFilterSheet::sourceColor(TranscriptionSource::tethra), Color::named("orange"));
  EXPECT_EQ(HistoryFilterSheet::sourceColor(TranscriptionSource::keyboardAI), AppTheme::powerAccent());
}

}  // namespace
}  // namespace orvale
