#include "tests/support/PageProperties.h"

#include "platform/ui/NodeProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using orvale::testing::pageProperties;
using orvale::testing::pageReadsProperty;
using orvale::testing::propertiesReadBy;
using orvale::testing::propertiesSetIn;
using orvale::testing::propertiesSetInSources;
using orvale::testing::PropertyUse;

namespace {

std::vector<std::string> propertyNames(std::string_view source) {
  std::vector<std::string> out;
  for (const auto& use : propertiesSetIn(source)) out.push_back(use.name);
  return out;
}

using PropertyNames = std::vector<std::string>;

const char* const kViewPrelude = "using namespace ui;\n";

}  // namespace

TEST(PageProperties, FindsWhatAViewSetsOnItsNodes) {
  struct Case {
    const char* name;
    std::string source;
    PropertyNames expected;
  };
  const Case cases[] = {
      {"a chain of modifiers", R"(Text("x").font(f).set("italic", true).set("lineSpacing", 2.0);)", {"italic", "lineSpacing"}},
      {"a node variable and a pointer", R"(Node n = Circle(); n.set("gradientKind", s); p->set("endRadius", 60.0);)", {"gradientKind", "endRadius"}},
      {"a key chosen by ?: and a family", R"(return set(around ? "margin" : "padding", all); set((around ? "margin." : "padding.") + edges, l);)",
       {"margin", "padding", "margin.", "padding."}},
      {"a presentation's property", R"(if (!d.empty()) props.emplace_back("detents", std::move(d)); list.emplace_back("other", 1);)", {"detents"}},
      {"lines across a chain", "ScrollView(c)\n    .background(b)\n    .set(\"ignoresSafeArea\", true)\n    .set(\"showsIndicators\", false);",
       {"ignoresSafeArea", "showsIndicators"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(propertyNames(kViewPrelude + c.source), c.expected);
  }
  const auto uses = propertiesSetIn("namespace orvale::ui {\n\nNode& Node::opacity(double o) { return set(\"opacity\", o); }\n");
  EXPECT_EQ(uses, (std::vector<PropertyUse>{{"opacity", 3}}));
}

TEST(PageProperties, LeavesJSONWritersDefaultsBindingsCommentsAndOtherFilesAlone) {
  const auto source = std::string(kViewPrelude) + R"src(
    Json j = platform::json::ObjectWriter().set("id", id).set("name", name).take();
    ObjectWriter w;
    w.set("timestamp", t);
    withDefaults([&](platform::UserDefaults& d) { d.set("complete", keyString(K::status)); });
    selection.set("default");
    // Text("a").set("italic", true)
    n.set(values, std::move(v));
    res.set("Content-Security-Policy", csp);
  )src";
  EXPECT_TRUE(propertyNames(source).empty()) << ::testing::PrintToString(propertyNames(source));
  EXPECT_TRUE(propertyNames(R"(Json j; j.set("italic", true);)").empty()) << "a file that never names the ui namespace";
}

TEST(PageProperties, FindsWhatThePageReads) {
  const auto read = propertiesReadBy(R"js(
    if (p.italic) s.fontStyle = "italic";
    if ("lineSpacing" in p) s.lineHeight = `calc(1.3em + ${p.lineSpacing}px)`;
    const a = q.angle, t = nodeOf(el).p.tag, r = p["rowInset.top"], c = "cursor" in nodeOf(el).p, l = "lineLimit" in node.p;
    const styled = ["padding", "opacity"].some((key) => key in p);
    Object.keys(p).some((key) => key.startsWith("margin"));
    el.style.color = other.foreground;
  )js");
  EXPECT_EQ(read, (std::set<std::string>{"italic", "lineSpacing", "angle", "tag", "rowInset.top", "cursor", "lineLimit", "padding", "opacity", "margin*"}));
  for (const char* name : {"margin", "margin.top", "margin.", "italic"}) EXPECT_TRUE(pageReadsProperty(read, name)) << name;
  for (const char* name : {"foreground", "ital", "paddingTop"}) EXPECT_FALSE(pageReadsProperty(read, name)) << name;
}

TEST(PageProperties, TheTableNamesEachPropertyOnceAndSaysWhatThePageDoes) {
  const auto page = pageProperties();
  ASSERT_FALSE(page.empty()) << "the page's script was not found";
  std::map<std::string_view, int> seen;
  for (const auto& p : orvale::ui::kNodeProperties) {
    EXPECT_EQ(++seen[p.name], 1) << "\"" << p.name << "\" is in the table twice";
    if (p.drawn())
      EXPECT_TRUE(pageReadsProperty(page, p.name)) << "the table says the page draws \"" << p.name << "\", and the page never reads it";
    else
      EXPECT_FALSE(pageReadsProperty(page, p.name)) << "the table says the page ignores \"" << p.name << "\" (" << p.ignored
                                                    << "), and the page reads it";
  }
  EXPECT_EQ(orvale::ui::nodeProperty("padding.top"), orvale::ui::nodeProperty("padding."));
  EXPECT_EQ(orvale::ui::nodeProperty("nothing"), nullptr);
}

// Every property the program's sources set on a node is drawn by the page, or the table says
// why the page leaves it alone.
TEST(PageProperties, ThePageDrawsEveryPropertyTheSourcesSet) {
  const char* root = std::getenv("ORVALE_SOURCE_DIR");
  if (root == nullptr || *root == '\0' || !std::filesystem::is_directory(std::filesystem::path(root) / "app"))
    GTEST_SKIP() << "no sources beside this build";
  const auto page = pageProperties();
  ASSERT_FALSE(page.empty()) << "the page's script was not found";
  const auto uses = propertiesSetInSources(root);
  EXPECT_GT(uses.size(), 400u);
  for (const auto& [file, use] : uses) {
    const auto* entry = orvale::ui::nodeProperty(use.name);
    if (entry == nullptr) {
      ADD_FAILURE() << file << ":" << use.line << ": \"" << use.name
                    << "\" is not in the table of node properties (platform/ui/NodeProperties.h): draw it on the page, or say there why the page ignores it";
      continue;
    }
    if (entry->drawn())
      EXPECT_TRUE(pageReadsProperty(page, use.name)) << file << ":" << use.line << ": the page never reads \"" << use.name << "\"";
  }
}
