// A searchable list: the search field sits in the search placement with its prompt, and what is
// typed into it reaches the bound text, which the list filters by.

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

struct Fruit {
  Node body(Context& ctx) const {
    auto query = ctx.state<std::string>("query");
    std::vector<Node> rows;
    for (std::string name : {"Apple", "Banana", "Cherry"})
      if (query->empty() || name.find(*query) != std::string::npos) rows.push_back(Text(name));
    return NavigationStack(List({Section(std::move(rows), "Fruit")}).searchable(query.binding(), "Search fruit"));
  }
};

TEST(Searchable, TheSearchFieldFiltersWhatItIsBoundTo) {
  TestHost host(Fruit{});
  auto field = host.get(byKind(NodeKind::TextField));
  EXPECT_EQ(field.string(prop::placeholder), "Search fruit");
  EXPECT_EQ(field.string(prop::fieldKind), "search");
  auto item = host.runtime().parentOf(field.id());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind(), NodeKind::ToolbarItem);
  EXPECT_EQ(item->string(prop::placement), "search");
  EXPECT_EQ(item->slot(), Slot::Toolbar);

  EXPECT_TRUE(host.exists(byText("Banana")));
  EXPECT_TRUE(host.type(byKind(NodeKind::TextField), "an"));
  EXPECT_TRUE(host.exists(byText("Banana")));
  EXPECT_FALSE(host.exists(byText("Apple")));
  EXPECT_EQ(host.get(byKind(NodeKind::TextField)).string(prop::value), "an");
  EXPECT_TRUE(host.type(byKind(NodeKind::TextField), ""));
  EXPECT_TRUE(host.exists(byText("Apple")));
}

}  // namespace
}  // namespace orvale::ui
