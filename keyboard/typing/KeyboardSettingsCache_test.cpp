// The settings a key reads from memory: the same snapshot while the suite is unchanged, a new
// one as soon as the app (another handle on the file) or this process writes, and the spoken
// language announced once per change; the personal dictionary and refused corrections alike.
#include "keyboard/typing/KeyboardSettingsCache.h"

#include "keyboard/typing/TypingTestSupport.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using testing::TypingHome;

TEST(KeyboardSettingsCache, KeepsTheSnapshotUntilTheSuiteChanges) {
  TypingHome t;
  std::vector<std::string> announced;
  KeyboardSettingsCache cache([&](const std::string& language) { announced.push_back(language); });
  auto first = cache.current(t.home.suite.get());
  EXPECT_EQ(cache.current(t.home.suite.get()), first) << "an unchanged suite is not read again";
  EXPECT_TRUE(first->smartPunctuation);

  // The app writes through its own handle: the next use sees it.
  t.setApp("keyboardSmartPunctuation", false);
  auto second = cache.current(t.home.suite.get());
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->smartPunctuation);
  EXPECT_EQ(cache.current(t.home.suite.get()), second);

  // A write of this process's own handle counts as well.
  t.home.suite->set(std::string("pl"), "selectedDictationLanguage");
  EXPECT_EQ(cache.current(t.home.suite.get())->spokenLanguage, "pl");
  t.setApp("keyboardHapticFeedback", false);
  EXPECT_FALSE(cache.current(t.home.suite.get())->hapticFeedback);
  EXPECT_EQ(announced, (std::vector<std::string>{"en", "pl"})) << "the language only when it changes";

  // Another suite, or none, is its own snapshot.
  EXPECT_TRUE(cache.current(nullptr)->smartPunctuation);
  EXPECT_FALSE(cache.current(t.home.suite.get())->smartPunctuation);
}

TEST(KeyboardSettingsCache, KeysSeeTheAppsChangeAtTheNextKey) {
  TypingHome t;
  auto typing = t.typing();
  t.proxy->setText("say ");
  typing.typeCharacter("\"");
  EXPECT_EQ(t.proxy->text(), "say \u201c");
  t.setApp("keyboardSmartPunctuation", false);
  typing.typeCharacter("\"");
  EXPECT_EQ(t.proxy->text(), "say \u201c\"");
}

TEST(KeyboardSettingsCache, WhatAutocorrectLeavesAloneIsSeenAtTheNextKey) {
  TypingHome t;
  t.corrections = {{"zqxw", "zqxy"}, {"vbnm", "vbnk"}};
  auto typing = t.typing();
  auto typeAfter = [&](const char* word) {
    t.proxy->setText(word);
    typing.typeCharacter(" ");
    return t.proxy->text();
  };
  EXPECT_EQ(typeAfter("zqxw"), "zqxy ");
  const auto first = t.services->exclusions();
  EXPECT_EQ(t.services->exclusions(), first) << "an unchanged suite is not read again";

  // The app keeps a word: the next space leaves it.
  t.setApp("personalDictionaryWords", std::vector<std::string>{"zqxw"});
  EXPECT_EQ(typeAfter("zqxw"), "zqxw ");
  EXPECT_EQ(typeAfter("vbnm"), "vbnk ");
  // This process's own handle refuses a correction (as an undo does): the next space keeps it.
  t.home.suite->set(platform::bytesFromString(R"({"vbnm":"vbnk"})"), "ignoredCorrections");
  EXPECT_EQ(typeAfter("vbnm"), "vbnm ");
  EXPECT_TRUE(t.services->exclusions()->isIgnored("VBNM", "Vbnk")) << "compared in lower case";
  EXPECT_NE(t.services->exclusions(), first);
}

}  // namespace
}  // namespace orvale::keyboard
