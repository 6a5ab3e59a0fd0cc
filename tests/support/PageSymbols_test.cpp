#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

#include <cstdlib>

using orvale::testing::pageDrawsSymbol;
using orvale::testing::pageSymbols;
using orvale::testing::SymbolUse;
using orvale::testing::symbolNamesIn;
using orvale::testing::symbolNamesInSources;

namespace {

const std::set<std::string> table{"gear", "doc.text", "bell", "key.fill", "person.crop.circle"};

std::vector<std::string> namesIn(std::string_view source) {
  std::vector<std::string> out;
  for (const auto& use : symbolNamesIn(source, table)) out.push_back(use.name);
  return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(PageSymbols, ANameIsDrawnAsItIsOrWithoutItsLastFillCircleOrSquare) {
  EXPECT_TRUE(pageDrawsSymbol(table, "gear"));
  EXPECT_TRUE(pageDrawsSymbol(table, "doc.text.fill"));
  EXPECT_TRUE(pageDrawsSymbol(table, "bell.circle"));
  EXPECT_TRUE(pageDrawsSymbol(table, "bell.square"));
  EXPECT_FALSE(pageDrawsSymbol(table, "bell.circle.fill"));
  EXPECT_FALSE(pageDrawsSymbol(table, "doc"));
  EXPECT_FALSE(pageDrawsSymbol(table, "hourglass"));
}

TEST(PageSymbols, FindsTheNamesTheViewsDraw) {
  EXPECT_EQ(namesIn(R"(auto a = ui::Symbol("hourglass");)"), Names{"hourglass"});
  EXPECT_EQ(namesIn(R"(ui::Label("Delete", "trash"); ui::Label(title, "pin");)"), (Names{"trash", "pin"}));
  EXPECT_EQ(namesIn(R"(ui::Tab("home", "Home", "house", content);)"), Names{"house"});
  EXPECT_EQ(namesIn(R"(item.systemImage = "star"; Item{.systemName = "moon"};)"), (Names{"star", "moon"}));
  EXPECT_EQ(namesIn(R"(node.prop("systemName", "flag");)"), Names{"flag"});
}

TEST(PageSymbols, FindsTheLiteralsAFunctionNamedForAnIconReturns) {
  const auto source = R"(
    std::string_view statusIcon(Status s) {
      switch (s) {
        case Status::done: return "checkmark";
        case Status::busy: return busy ? "hourglass" : "timer";
      }
      return Text("not a symbol");
    }
    std::string iconName() const;
    std::string title(Status s) { return "Done"; }
  )";
  EXPECT_EQ(namesIn(source), (Names{"checkmark", "hourglass", "timer"}));
}

TEST(PageSymbols, FindsAColumnOfSymbolNamesInATableOfRows) {
  const auto source = R"(
    const std::vector<App> apps{
        {"net.example.Chat", "Chat", "chat://", "bell.fill"},
        {"net.example.Docs", "Docs", "docs://", "doc.text"},
        {"net.example.Team", "Team", "team://", "number"},
    };
    const std::vector<Pair> words{{"one", "two"}, {"three", "four"}};
  )";
  EXPECT_EQ(namesIn(source), (Names{"bell.fill", "doc.text", "number"}));
}

TEST(PageSymbols, FindsDottedNamesThatBeginAsThePagesNamesDo) {
  EXPECT_EQ(namesIn(R"(auto s = on ? "bell.badge" : "person.wave.2";)"), (Names{"bell.badge", "person.wave.2"}));
  EXPECT_TRUE(namesIn(R"(auto s = "cloud.rain";)").empty());  // no name of the page begins "cloud"
}

TEST(PageSymbols, LeavesIdentifiersKeysFileNamesCommentsAndIncludesAlone) {
  const auto source = R"src(#include "doc.text.h"
    // Symbol("hourglass") in a comment
    /* ui::Label("A", "pin") */
    row.accessibilityIdentifier(on ? "key.space.on" : "key.space");
    auto k = actionKey("key.shift");
    auto f = open("doc.text.json");
    auto c = 'x';
    auto r = R"x(Symbol("pin"))x";
  )src";
  EXPECT_TRUE(namesIn(source).empty()) << testing::PrintToString(namesIn(source));
}

TEST(PageSymbols, GivesTheLineOfEachUse) {
  const auto uses = symbolNamesIn("\n/* one\ntwo */\nui::Symbol(\"gear\");\nui::Symbol(\"gear\"); ui::Symbol(\"gear\");\n", table);
  EXPECT_EQ(uses, (std::vector<SymbolUse>{{"gear", 4}, {"gear", 5}}));
}

// Every symbol name the program's sources use has an icon on the page.
TEST(PageSymbols, ThePageDrawsEverySymbolTheSourcesUse) {
  const char* root = std::getenv("ORVALE_SOURCE_DIR");
  if (root == nullptr || *root == '\0' || !std::filesystem::is_directory(std::filesystem::path(root) / "app"))
    GTEST_SKIP() << "no sources beside this build";
  const auto page = pageSymbols();
  ASSERT_FALSE(page.empty());
  const auto uses = symbolNamesInSources(root, page);
  EXPECT_GT(uses.size(), 200u);
  for (const auto& [file, use] : uses)
    EXPECT_TRUE(pageDrawsSymbol(page, use.name)) << file << ":" << use.line << ": \"" << use.name << "\" has no icon on the page";
}
