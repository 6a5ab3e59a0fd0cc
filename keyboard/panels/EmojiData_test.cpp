// The emoji catalogue against the Unicode emoji test data it was taken from
// (/usr/share/unicode/emoji/emoji-test.txt): sizes and end entries, qualification and age,
// the shared entries, the flags' collation order, the raw values and the tab icons.
#include "keyboard/panels/CategoryTab.h"
#include "keyboard/panels/EmojiData.h"
#include "platform/text/Text.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <set>

namespace orvale::keyboard {
namespace {

using C = EmojiData::Category;

// The defaults double as the answer for an emoji the data lacks: empty status, version 0, empty
// name. Such an entry fails a check for "fully-qualified" but would pass an upper limit on the
// version, so the status has to be checked as well.
struct TestDataEntry {
  std::string status;  // "fully-qualified", "minimally-qualified", …
  double version = 0;  // the Emoji version it came with
  std::string name;
};

// emoji-test.txt by emoji: "1F3F3 FE0F 200D 1F308 ; fully-qualified # 🏳️‍🌈 E4.0 rainbow flag".
const std::map<std::string, TestDataEntry>& emojiTestData() {
  // The file is parsed once, on the first call, and the later calls share the same map. If it
  // cannot be opened, the first getline fails and the map stays empty without any error here.
  static const std::map<std::string, TestDataEntry> data = [] {
    std::map<std::string, TestDataEntry> out;
    std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
    for (std::string text; std::getline(in, text);) {
      const auto semi = text.find(';'), hash = text.find('#');
      // Blank lines, heading lines and lines lacking either separator are passed over. The first
      // '#' is the right one even for the keycap whose own emoji starts with '#', since the code
      // points before it are in hex.
      if (text.empty() || text[0] == '#' || semi == std::string::npos || hash == std::string::npos) continue;
      std::string emoji;
      std::istringstream points(text.substr(0, semi));
      // The key is built from the hex code points as the same bytes the catalogue holds: "1F3F3
      // FE0F" gives 4 + 3 = 7 bytes. A selector left out would make a different key.
      for (std::string hex; points >> hex;) platform::text::appendScalar(emoji, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
      std::istringstream status(text.substr(semi + 1, hash - semi - 1));
      TestDataEntry entry;
      status >> entry.status;
      // "# 😀 E1.0 grinning face"
      std::istringstream comment(text.substr(hash + 1));
      std::string shown, version;
      comment >> shown >> version;
      // Drops the leading "E", so "E4.0" becomes 4.0.
      entry.version = std::stod(version.substr(1));
      // The rest of the line is the name, inner spaces included, as in "rainbow flag"; only the
      // blanks before it are skipped.
      std::getline(comment >> std::ws, entry.name);
      out[emoji] = std::move(entry);
    }
    return out;
  }();
  return data;
}

const TestDataEntry& testData(const std::string& emoji) {
  // A static entry, so that the reference returned for an unknown emoji stays valid after the
  // call.
  static const TestDataEntry none;
  auto it = emojiTestData().find(emoji);
  return it == emojiTestData().end() ? none : it->second;
}

TEST(EmojiDataTest, TheTestDataIsInstalled) {
  // An empty map would make the other tests fail with blank names and statuses, which hides the
  // cause; this one names it.
  ASSERT_GT(emojiTestData().size(), 4000u) << "emoji-test.txt is missing: run scripts/bootstrap.sh (unicode-data)";
}

TEST(EmojiDataTest, EachCategoryHasItsSizeAndEndEntries) {
  struct Case {
    C category;
    std::size_t count;
    std::vector<std::string> first, last;
  };
  // The counts add up to the total below: 58 + 50 + 50 + 50 + 48 + 50 + 50 + 51 + 50 = 457. A
  // change to one list needs its row, both totals and perhaps the end entries changed together.
  const std::vector<Case> cases = {
      {C::smileys, 58, {"😀", "😃", "😄"}, {"🤓", "🧐"}},
      {C::people, 50, {"👋", "🤚", "🖐\uFE0F"}, {"💋", "🩸"}},
      {C::animals, 50, {"🐱", "🐶", "🐭"}, {"🐠", "🐟"}},
      {C::food, 50, {"🍎", "🍐", "🍊"}, {"🍕", "🥪"}},
      {C::activities, 48, {"⚽", "🏀", "🏈"}, {"🏍\uFE0F", "🤹"}},
      {C::travel, 50, {"🚗", "🚕", "🚙"}, {"⛪", "🕌"}},
      {C::objects, 50, {"💡", "🔦", "🕯\uFE0F"}, {"🪠", "🚿"}},
      {C::symbols, 51, {"\u2764\uFE0F", "🧡", "💛"}, {"⬛", "⬜"}},
      {C::flags, 50, {"🏳\uFE0F", "🏴", "🏁"}, {"🇧🇶", "🇰🇾"}},
  };
  std::size_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::rawValue(c.category)));
    const auto& list = EmojiData::emojis(c.category);
    // Fatal on purpose: the iterator steps below need at least three entries, and a shorter list
    // would be read past its ends.
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 3), c.first);
    EXPECT_EQ(std::vector<std::string>(list.end() - 2, list.end()), c.last);
    // The set drops duplicates, so its size falls below the list's as soon as one emoji is
    // repeated.
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size()) << "a repeat within the list";
    total += list.size();
  }
  EXPECT_EQ(total, 457u);
  EXPECT_TRUE(EmojiData::emojis(C::recent).empty());
  ASSERT_EQ(EmojiData::joined().size(), 457u);
  EXPECT_EQ(EmojiData::joined().front(), "😀");
  EXPECT_EQ(EmojiData::joined().back(), "🇰🇾");
}

TEST(EmojiDataTest, EveryEntryIsFullyQualifiedFromEmoji14OrOlderAndAtMost16Bytes) {
  std::size_t longest = 0;
  for (const auto& e : EmojiData::joined()) {
    const auto& d = testData(e);
    EXPECT_EQ(d.status, "fully-qualified") << e;
    EXPECT_LE(d.version, 14.0) << e << " " << d.name;
    longest = std::max(longest, e.size());
  }
  // White flag 4, selector 3, joiner 3, transgender symbol 3 and selector 3 make 16 bytes; the
  // rainbow flag has 4 + 3 + 3 + 4 = 14.
  EXPECT_EQ(longest, 16u);  // the transgender flag
  // Zero-width-joiner sequences only where the catalogue has them.
  std::vector<std::string> joinedByZWJ;
  for (const auto& e : EmojiData::joined())
    if (e.find("\u200D") != std::string::npos) joinedByZWJ.push_back(testData(e).name);
  // The comparison is ordered, so the names have to come in the order of the joined list: the
  // smiley first, then the two flags.
  EXPECT_EQ(joinedByZWJ, (std::vector<std::string>{"face exhaling", "rainbow flag", "transgender flag"}));
}

TEST(EmojiDataTest, FourEmojiStandInTwoLists) {
  // Categories are visited in tab order, so each vector is in that order too, which the expected
  // pairs rely on. The empty `recent` list adds nothing.
  std::map<std::string, std::vector<C>> where;
  for (auto c : platform::allCases<C>())
    for (const auto& e : EmojiData::emojis(c)) where[e].push_back(c);
  // Keyed by name instead of emoji to make a failure readable.
  std::map<std::string, std::vector<C>> twice;
  for (const auto& [e, cats] : where)
    if (cats.size() > 1) twice[testData(e).name] = cats;
  EXPECT_EQ(twice, (std::map<std::string, std::vector<C>>{{"bone", {C::people, C::food}},
                                                          {"drop of blood", {C::people, C::objects}},
                                                          {"racing car", {C::activities, C::travel}},
                                                          {"motorcycle", {C::activities, C::travel}}}));
}

TEST(EmojiDataTest, FlagsFollowTheSpecialOnesThenCountriesInEnglishCollationOrder) {
  const auto& flags = EmojiData::emojis(C::flags);
  std::vector<std::string> names;
  for (const auto& f : flags) names.push_back(testData(f).name);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
            (std::vector<std::string>{"white flag", "black flag", "chequered flag", "triangular flag", "rainbow flag",
                                      "transgender flag", "flag: United Nations"}));
  // ICU reports failure through the status, so it is checked before the collator is used.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en"), status));
  ASSERT_TRUE(U_SUCCESS(status));
  auto less = [&](const std::string& a, const std::string& b) {
    UErrorCode e = U_ZERO_ERROR;
    // Strictly less, so two equal names in a row would fail as well. Comparing bytes would not do:
    // "Å" starts with a byte above all ASCII letters, while English collation puts Åland between
    // Afghanistan and Albania.
    return collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), e) == UCOL_LESS;
  };
  std::vector<std::string> countries;
  // Starts after the seven special flags, which leaves 50 - 7 = 43 countries; substr(6) cuts the
  // six characters of "flag: ".
  for (auto it = names.begin() + 7; it != names.end(); ++it) {
    ASSERT_TRUE(it->starts_with("flag: ")) << *it;
    countries.push_back(it->substr(6));
  }
  ASSERT_EQ(countries.size(), 43u);
  // Comparing neighbours is enough, since the order carries over from pair to pair.
  for (std::size_t i = 1; i < countries.size(); ++i) EXPECT_TRUE(less(countries[i - 1], countries[i])) << countries[i];
  EXPECT_EQ(countries[0], "Afghanistan");
  EXPECT_EQ(countries[1], "Åland Islands");
  // Every country flag of the data that collates up to the Cayman Islands is there but two.
  std::size_t upToCayman = 0;
  // Eight bytes means two regional indicators of four bytes each, which leaves out the longer tag
  // sequences such as England's flag. The negated comparison keeps the Cayman Islands themselves
  // in the count.
  for (const auto& [e, d] : emojiTestData())
    if (d.status == "fully-qualified" && d.name.starts_with("flag: ") && e.size() == 8 &&
        !less("Cayman Islands", d.name.substr(6)))
      ++upToCayman;
  // The 43 listed and the two left out.
  EXPECT_EQ(upToCayman, 45u);
}

TEST(EmojiDataTest, RawValuesAndTabIcons) {
  // Spelled as bytes so that a lost variation selector, which is invisible in an editor, shows up:
  // 3 + 3 bytes here and 4 + 3 for the flag below.
  EXPECT_EQ(std::string(platform::rawValue(C::symbols)), "\xE2\x9D\xA4\xEF\xB8\x8F");    // U+2764 U+FE0F
  EXPECT_EQ(std::string(platform::rawValue(C::flags)), "\xF0\x9F\x8F\xB3\xEF\xB8\x8F");  // U+1F3F3 U+FE0F
  EXPECT_EQ(platform::rawValue(C::recent), "Recent");
  EXPECT_EQ(EmojiData::icon(C::recent), "clock");
  for (auto c : platform::allCases<C>()) {
    if (c != C::recent) {
      EXPECT_EQ(EmojiData::icon(c), platform::rawValue(c));
    }
  }
  // A category comes only from its exact raw value.
  EXPECT_EQ(platform::fromRawValue<C>("\u2764\uFE0F"), C::symbols);
  // The heart without its selector and the enumerator's name in lower case are both refused, so a
  // value saved in either form would not find its category.
  EXPECT_EQ(platform::fromRawValue<C>("\u2764"), std::nullopt);
  EXPECT_EQ(platform::fromRawValue<C>("recent"), std::nullopt);
  EXPECT_EQ(platform::allCases<C>().front(), C::recent);
  EXPECT_EQ(platform::allCases<C>().back(), C::flags);

  // The recent tab draws the clock symbol; every other tab its emoji as text, the two-code-point
  // icons of symbols and flags included.
  for (auto c : platform::allCases<C>()) {
    // Each tab gets its own host, so a match cannot come from another tab.
    ui::TestHost host(CategoryTab{c, false, [] {}});
    const std::string icon(EmojiData::icon(c));
    if (c == C::recent) {
      EXPECT_TRUE(host.exists(ui::bySymbol("clock")));
      // Guards against the symbol name being drawn as a word.
      EXPECT_FALSE(host.exists(ui::byText("clock")));
    } else {
      EXPECT_TRUE(host.exists(ui::byText(icon))) << icon;
    }
  }
}

}  // namespace
}  // namespace orvale::keyboard
