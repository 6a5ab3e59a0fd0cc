/*
 * Tests the symbol scanner on short C++ snippets against a small fixed table, one test for each
 * way a name can reach the page. The last test runs the same scanner over the program's sources
 * with the page's real table, and is skipped where no source directory is given.
 */
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

#include <cstdlib>

using orvale::testing::pageDrawsSymbol;
using orvale::testing::pageSymbols;
using orvale::testing::SymbolUse;
using orvale::testing::symbolNamesIn;
using orvale::testing::symbolNamesInSources;

namespace {

// The first parts of these names (gear, doc, bell, key, person) decide which dotted strings count
// as symbols. "key.fill" is here so that strings such as "key.shift" would count if the identifier
// rule did not hold them back.
const std::set<std::string> kPageSymbolsTable{"gear", "doc.text", "bell", "key.fill", "person.crop.circle"};

std::vector<std::string> pageSymbolNames(std::string_view source) {
  std::vector<std::string> out;
  for (const auto& use : symbolNamesIn(source, kPageSymbolsTable)) out.push_back(use.name);
  return out;
}

using PageSymbolNames = std::vector<std::string>;

}  // namespace

TEST(PageSymbols, ANameIsDrawnAsItIsOrWithoutItsLastFillCircleOrSquare) {
  EXPECT_TRUE(pageDrawsSymbol(kPageSymbolsTable, "gear"));
  EXPECT_TRUE(pageDrawsSymbol(kPageSymbolsTable, "doc.text.fill"));
  EXPECT_TRUE(pageDrawsSymbol(kPageSymbolsTable, "bell.circle"));
  EXPECT_TRUE(pageDrawsSymbol(kPageSymbolsTable, "bell.square"));
  // One ending at most comes off: this becomes "bell.circle", which the table lacks.
  EXPECT_FALSE(pageDrawsSymbol(kPageSymbolsTable, "bell.circle.fill"));
  EXPECT_FALSE(pageDrawsSymbol(kPageSymbolsTable, "doc"));
  EXPECT_FALSE(pageDrawsSymbol(kPageSymbolsTable, "hourglass"));
}

TEST(PageSymbols, FindsTheNamesTheViewsDraw) {
  EXPECT_EQ(pageSymbolNames(R"(auto a = ui::Symbol("hourglass");)"), PageSymbolNames{"hourglass"});
  EXPECT_EQ(pageSymbolNames(R"(ui::Label("Delete", "trash"); ui::Label(title, "pin");)"), (PageSymbolNames{"trash", "pin"}));
  EXPECT_EQ(pageSymbolNames(R"(ui::Tab("home", "Home", "house", content);)"), PageSymbolNames{"house"});
  EXPECT_EQ(pageSymbolNames(R"(item.systemImage = "star"; Item{.systemName = "moon"};)"), (PageSymbolNames{"star", "moon"}));
  EXPECT_EQ(pageSymbolNames(R"(node.prop("systemName", "flag");)"), PageSymbolNames{"flag"});
}

TEST(PageSymbols, FindsTheLiteralsAFunctionNamedForAnIconReturns) {
  // "not a symbol" follows a parenthesis, not the return itself, iconName has no body to search,
  // and title is not named for an icon. None of the three may add a name.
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
  EXPECT_EQ(pageSymbolNames(source), (PageSymbolNames{"checkmark", "hourglass", "timer"}));
}

TEST(PageSymbols, FindsAColumnOfSymbolNamesInATableOfRows) {
  // Column four holds two dotted names with known first parts, "bell.fill" and "doc.text", which
  // makes it a symbol column and brings in the plain "number". The pairs below have no dotted
  // name, so they add nothing.
  const auto source = R"(
    const std::vector<App> apps{
        {"net.example.Chat", "Chat", "chat://", "bell.fill"},
        {"net.example.Docs", "Docs", "docs://", "doc.text"},
        {"net.example.Team", "Team", "team://", "number"},
    };
    const std::vector<Pair> words{{"one", "two"}, {"three", "four"}};
  )";
  EXPECT_EQ(pageSymbolNames(source), (PageSymbolNames{"bell.fill", "doc.text", "number"}));
}

TEST(PageSymbols, FindsDottedNamesThatBeginAsThePagesNamesDo) {
  // Neither name is in the table; sharing the first part "bell" or "person" is enough.
  EXPECT_EQ(pageSymbolNames(R"(auto s = on ? "bell.badge" : "person.wave.2";)"), (PageSymbolNames{"bell.badge", "person.wave.2"}));
  EXPECT_TRUE(pageSymbolNames(R"(auto s = "cloud.rain";)").empty());  // no name of the page begins "cloud"
}

TEST(PageSymbols, LeavesIdentifiersKeysFileNamesCommentsAndIncludesAlone) {
  // The raw string starts with the #include so that the directive opens its line.
  const auto source = R"src(#include "doc.text.h"
    // Symbol("hourglass") in a comment
    /* ui::Label("A", "pin") */
    row.accessibilityIdentifier(on ? "key.space.on" : "key.space");
    auto k = actionKey("key.shift");
    key.identifier = "key.shift";
    auto f = open("doc.text.json");
    auto c = 'x';
    auto r = R"x(Symbol("pin"))x";
  )src";
  EXPECT_TRUE(pageSymbolNames(source).empty()) << testing::PrintToString(pageSymbolNames(source));
}

TEST(PageSymbols, GivesTheLineOfEachUse) {
  const auto uses = symbolNamesIn("\n/* one\ntwo */\nui::Symbol(\"gear\");\nui::Symbol(\"gear\"); ui::Symbol(\"gear\");\n", kPageSymbolsTable);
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
  // A scanner that found nothing would pass the loop below, so a minimum number of uses is
  // required.
  EXPECT_GT(uses.size(), 200u);
  for (const auto& [file, use] : uses)
    EXPECT_TRUE(pageDrawsSymbol(page, use.name)) << file << ":" << use.line << ": \"" << use.name << "\" has no icon on the page";
}
