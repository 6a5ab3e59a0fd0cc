/*
 * Runs a table of icon texts through both the naming rule and the view that relies on it, so that
 * the two are checked together. Each case is hosted alone, and the tree is searched for symbol
 * nodes and text nodes, of which at most one kind may be present.
 */
#include "core/ui/IconText.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The rule and what the view draws for each kind of icon text.
TEST(IconText, APlainAsciiNameIsASymbolAnythingElseIsTextAndNothingIsNothing) {
  enum class Drawn { nothing, symbol, text };
  // The rule's answer and the drawing are separate columns because an empty text and an emoji are
  // both no symbol name, yet one draws nothing and the other draws text.
  struct Case {
    const char* name;
    std::string icon;
    bool symbolName;
    Drawn drawn;
  };
  const Case cases[] = {
      {"empty", "", false, Drawn::nothing},
      {"a symbol name", "brain.head.profile", true, Drawn::symbol},
      {"an emoji", "\xF0\x9F\x92\xBC", false, Drawn::text},  // U+1F4BC briefcase
      {"a letter beyond ASCII", "\xC3\xA9", false, Drawn::text},  // é
      {"a space", " ", true, Drawn::symbol},                       // ASCII, so by the rule a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSymbolIconName(c.icon), c.symbolName);
    // The two fonts differ so that the text case can tell which was applied, and purple is passed
    // in every case to show that text ignores it.
    TestHost host(IconText{c.icon, Font::body(), Font::title3(), Color::named("purple")});
    auto symbols = host.findAll({"a symbol", [](const Node& n) { return n.has(prop::systemName); }});
    auto texts = host.findAll(byKind(NodeKind::Text));
    switch (c.drawn) {
      case Drawn::nothing:
        EXPECT_TRUE(symbols.empty() && texts.empty()) << host.dump();
        break;
      case Drawn::symbol:
        // This must stop the test on a mismatch, as front() on an empty list is undefined.
        ASSERT_EQ(symbols.size(), 1u) << host.dump();
        EXPECT_EQ(symbols.front().string(prop::systemName), c.icon);
        EXPECT_EQ(symbols.front().color(prop::foreground), Color::named("purple"));
        EXPECT_TRUE(texts.empty());
        break;
      case Drawn::text:
        ASSERT_EQ(texts.size(), 1u) << host.dump();
        EXPECT_EQ(texts.front().string(prop::text), c.icon);
        EXPECT_EQ(texts.front().font(), Font::title3());
        EXPECT_FALSE(texts.front().has(prop::foreground)) << "text keeps its own colour";
        EXPECT_TRUE(symbols.empty());
        break;
    }
  }
}

}  // namespace
}  // namespace orvale
