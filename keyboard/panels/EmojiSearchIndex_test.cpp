// Emoji search over the system's CLDR English annotations: prefixes of every query word,
// results in tab order and each once, spaces only, no match, and files that are missing or
// damaged (everything, with one log line).
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace orvale::keyboard {
namespace {

using C = EmojiData::Category;

// One index over the system files for the whole program: the files are read once.
EmojiSearchIndex& sharedSystemIndex() {
  static EmojiSearchIndex index(EmojiSearchIndex::Files::system(), [](std::string m) { ADD_FAILURE() << m; });
  index.build();
  return index;
}

bool contains(const std::vector<std::string>& list, const std::string& e) {
  return std::find(list.begin(), list.end(), e) != list.end();
}

TEST(EmojiSearchIndexTest, QueryWordsArePrefixesOfNameOrKeywordWords) {
  auto& index = sharedSystemIndex();
  ASSERT_TRUE(index.hasAnnotations()) << "CLDR annotations missing: run scripts/bootstrap.sh (unicode-cldr-core)";
  EXPECT_TRUE(contains(index.search("cat"), "🐱"));
  EXPECT_EQ(index.search("flag cay"), std::vector<std::string>{"🇰🇾"});
  EXPECT_EQ(index.search("  Flag   CAY "), std::vector<std::string>{"🇰🇾"});  // trimmed, folded, split
  EXPECT_TRUE(index.search("zzzz").empty());
  EXPECT_TRUE(index.search("cat zzzz").empty());  // every word must match
  EXPECT_EQ(index.search("   "), EmojiData::joined());
  // Names with a variation selector in the catalogue are found without it in the files.
  EXPECT_TRUE(contains(index.search("red heart"), "\u2764\uFE0F"));
  EXPECT_TRUE(contains(index.search("transgender"), "🏳\uFE0F\u200D\u26A7\uFE0F"));
  // Every flag has a name, the countries' from the derived file.
  const auto flags = index.search("flag");
  for (const auto& f : EmojiData::emojis(C::flags)) EXPECT_TRUE(contains(flags, f)) << f;
}

TEST(EmojiSearchIndexTest, ResultsComeInTabOrderEachOnce) {
  auto& index = sharedSystemIndex();
  const auto hearts = index.search("heart");
  const auto& symbols = EmojiData::emojis(C::symbols);
  std::vector<std::string> symbolHits;
  for (const auto& e : hearts)
    if (contains(symbols, e)) symbolHits.push_back(e);
  EXPECT_EQ(symbolHits, std::vector<std::string>(symbols.begin(), symbols.begin() + 18));
  // Smileys with hearts come before the symbols' hearts: tab order.
  ASSERT_TRUE(contains(hearts, "😍"));
  EXPECT_LT(std::find(hearts.begin(), hearts.end(), "😍"), std::find(hearts.begin(), hearts.end(), "\u2764\uFE0F"));
  // Bone stands in people and food; a search lists it once.
  const auto bones = index.search("bone");
  EXPECT_EQ(std::count(bones.begin(), bones.end(), "🦴"), 1);
}

TEST(EmojiSearchIndexTest, MissingOrDamagedFilesGiveEverythingAndOneLogLine) {
  orvale::testing::TempHome home;
  const auto folder = home.path() / "cldr";
  std::filesystem::create_directories(folder);
  {
    std::ofstream(folder / "damaged.xml") << "<ldml><annotations><annotation cp=\"x\">x";
  }
  const auto real = EmojiSearchIndex::Files::system();
  for (const EmojiSearchIndex::Files& files : {EmojiSearchIndex::Files{folder / "none.xml", real.derived},
                                               EmojiSearchIndex::Files{real.annotations, folder / "none.xml"},
                                               EmojiSearchIndex::Files{folder / "damaged.xml", real.derived}}) {
    std::vector<std::string> lines;
    EmojiSearchIndex index(files, [&](std::string m) { lines.push_back(std::move(m)); });
    index.build();
    index.build();
    EXPECT_TRUE(index.isBuilt());
    EXPECT_FALSE(index.hasAnnotations());
    EXPECT_EQ(index.search("cat"), EmojiData::joined());
    EXPECT_EQ(lines.size(), 1u);
  }
}

TEST(EmojiSearchIndexTest, BuildsOnThePoolOnce) {
  // Kept for the program's life, like the process's own: the pool may still be leaving the build.
  static std::vector<std::string> lines;
  static auto* index = new EmojiSearchIndex(EmojiSearchIndex::Files::system(), [](std::string m) { lines.push_back(m); });
  // Before the build a search shows everything.
  EXPECT_EQ(index->search("cat"), EmojiData::joined());
  index->startBuilding();
  index->startBuilding();
  for (int i = 0; i < 10000 && !index->isBuilt(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(index->isBuilt());
  EXPECT_TRUE(contains(index->search("cat"), "🐱"));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace orvale::keyboard
