/*
 * Exercises the history service against a real defaults suite in a temporary home, with a
 * hand-driven clock so that the 30-second window can be hit to the millisecond. Each test builds
 * services over the fixture's one suite; building a second one plays the part of a restarted
 * keyboard, which sees stored words but no recent corrections. The last test starts a real child
 * process to check that additions from two processes are merged.
 */
#include "keyboard/prediction/AutocorrectHistoryService.h"

#include "core/Constants.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/testing/PredictionChild.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

using namespace orvale;
using keyboard::AutocorrectHistoryService;
using namespace std::chrono_literals;

namespace {

// The service holds references to the clock and the log, so the fixture owns both and tests keep
// their services as locals, which are gone before the fixture's members.
struct AutocorrectHistoryTest : ::testing::Test {
  orvale::testing::TempHome home;
  std::shared_ptr<platform::UserDefaults> suite = std::make_shared<platform::UserDefaults>(
      platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier));
  platform::ManualClock clock;
  boost::asio::thread_pool logPool{1};
  // The path callback returns nothing, so the writer gets no log file location.
  keyboard::KeyboardLogWriter log{[] { return std::optional<std::filesystem::path>(); }, clock, logPool.get_executor()};
  orvale::testing::TestLoop loop;

  std::unique_ptr<AutocorrectHistoryService> make() {
    return std::make_unique<AutocorrectHistoryService>(suite, clock, log, loop.executor());
  }
  template <class T>
  T await(platform::asio::awaitable<T> op) {
    return loop.start(std::move(op)).get();
  }
  // Waits for outstanding log work while the writer still exists. Members are destroyed in reverse
  // order, so log goes before logPool, and a task left running could otherwise use a destroyed
  // writer.
  void TearDown() override { logPool.join(); }
};

}  // namespace

TEST_F(AutocorrectHistoryTest, RecentCorrectionsLastThirtySecondsNewestFirst) {
  auto service = make();
  struct Step {
    std::chrono::milliseconds advance;
    std::string original;  // recorded when not empty
    std::string corrected;
    std::string asked;  // then asked for
    std::optional<std::string> expected;
  };
  // Advances add up across the rows: "teh" is recorded at 0 ms and asked for at 0, 29,999 and
  // 30,000 ms. In each row the clock moves first, then the correction is recorded, then the lookup
  // is made.
  const Step steps[] = {
      {0ms, "teh", "the", "The", "teh"},
      {29'999ms, "", "", "the", "teh"},
      {1ms, "", "", "the", std::nullopt},  // exactly 30 s: gone
      {0ms, "Teh", "The", "THE", "Teh"},
      {1'000ms, "hte", "the", "the", "hte"},  // the newer of two that gave "the"
      {0ms, "", "", "tehre", std::nullopt},
  };
  for (const auto& s : steps) {
    clock.advance(s.advance);
    if (!s.original.empty()) await(service->recordCorrection(s.original, s.corrected, 12));
    EXPECT_EQ(await(service->originalWord(s.asked)), s.expected) << s.asked;
  }
  // Recording "Teh" at 30,000 ms removed the first "teh", then exactly 30 s old, so the front
  // entry here is "Teh".
  EXPECT_EQ(await(service->recentCorrections()).front().position, 12);
}

TEST_F(AutocorrectHistoryTest, KeepsTheTenNewestAndDropsOldOnesWhenRecording) {
  auto service = make();
  // Eleven recordings, one second apart, at 0 to 10 s; the eleventh pushes out w0. The clock
  // stands at 11 s afterwards.
  for (int i = 0; i < 11; ++i) {
    await(service->recordCorrection("w" + std::to_string(i), "c" + std::to_string(i), i));
    clock.advance(1s);
  }
  auto recent = await(service->recentCorrections());
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front().originalWord, "w1");
  EXPECT_EQ(recent.back().originalWord, "w10");
  clock.advance(23s);  // w1..w4 are now 30 s or older
  await(service->recordCorrection("x", "y", 0));
  recent = await(service->recentCorrections());
  // The clock is now at 34 s. w4, recorded at 4 s, is exactly 30 s old and goes; w5 is 29 s old
  // and stays. That leaves w5 to w10, six entries, plus x.
  ASSERT_EQ(recent.size(), 7u);
  EXPECT_EQ(recent.front().originalWord, "w5");
  // The typing surface takes back the correction it undid.
  await(service->changeRecentCorrections([](auto& list) { list.pop_back(); }));
  // The removed last entry was x, so w10 is the newest again.
  EXPECT_EQ(await(service->recentCorrections()).back().originalWord, "w10");
}

TEST_F(AutocorrectHistoryTest, PersonalDictionaryAndIgnoredCorrectionsAreStoredLowerCase) {
  auto service = make();
  await(service->addToPersonalDictionary("WhatsApp"));
  await(service->ignoreCorrection("Teh", "The"));
  await(service->ignoreCorrection("wrold", "world"));
  await(service->ignoreCorrection("wrold", "would"));  // replaces the earlier pair for the word
  EXPECT_EQ(suite->stringArrayForKey("personalDictionaryWords"), std::vector<std::string>{"whatsapp"});
  struct Case {
    std::string original, corrected;
    bool ignored;
  };
  // The mixed-case rows check that queries are lowered; the "then" and "world" rows check that the
  // correction has to match as well as the typed word.
  const Case cases[] = {{"teh", "the", true},     {"TEH", "THE", true},    {"teh", "then", false},
                        {"wrold", "would", true}, {"wrold", "world", false}, {"other", "the", false}};
  for (const auto& c : cases)
    EXPECT_EQ(AutocorrectHistoryService::isIgnored(suite.get(), c.original, c.corrected), c.ignored)
        << c.original << " " << c.corrected;
  for (const char* word : {"whatsapp", "WhatsApp", "WHATSAPP"})
    EXPECT_TRUE(AutocorrectHistoryService::isInPersonalDictionary(suite.get(), word)) << word;
  // A prefix of a stored word is not a match; whole words are compared.
  EXPECT_FALSE(AutocorrectHistoryService::isInPersonalDictionary(suite.get(), "whats"));
  EXPECT_FALSE(AutocorrectHistoryService::isInPersonalDictionary(nullptr, "whatsapp"));

  // A new process: the stored words and pairs, no recent corrections.
  auto next = make();
  // The second service shares no memory with the first, so what it returns must have come through
  // the suite.
  EXPECT_EQ(await(next->personalDictionary()), std::set<std::string>{"whatsapp"});
  EXPECT_EQ(await(next->ignoredCorrections()).at("teh"), "the");
  EXPECT_TRUE(await(next->recentCorrections()).empty());
}

TEST_F(AutocorrectHistoryTest, UndecodableIgnoredCorrectionsCountAsNoneAndAreReplaced) {
  // These bytes do not parse as JSON, which makes storedPairs return nothing at all, unlike an
  // object with some bad entries.
  suite->set(platform::PropertyListValue(platform::bytesFromString("{not json")), "ignoredCorrections");
  suite->set(platform::PropertyListValue(platform::bytesFromString("{\"teh\": 3}")), "other");
  auto service = make();
  EXPECT_TRUE(await(service->ignoredCorrections()).empty());
  EXPECT_FALSE(AutocorrectHistoryService::isIgnored(suite.get(), "teh", "the"));
  // The update starts from an empty map here and writes a fresh object holding this one pair.
  await(service->ignoreCorrection("teh", "the"));
  EXPECT_TRUE(AutocorrectHistoryService::isIgnored(suite.get(), "teh", "the"));
}

// Damaged stored lists keep what they still hold, and the damaged value is kept aside whole
// before a change writes over it: nothing is lost without a trace.
TEST_F(AutocorrectHistoryTest, DamagedListsKeepWhatTheyHoldAndAreSetAside) {
  // The integer between two strings makes the list damaged while both words remain readable.
  const platform::PropertyListValue words(platform::PropertyListValue::Array{
      platform::PropertyListValue(std::string("orvale")), platform::PropertyListValue(std::int64_t{7}),
      platform::PropertyListValue(std::string("tethra"))});
  // One pair has a string correction and one a number, so one of the two survives loading.
  const platform::PropertyListValue pairs(platform::bytesFromString("{\"teh\": \"the\", \"adn\": 3}"));
  suite->set(words, "personalDictionaryWords");
  suite->set(pairs, "ignoredCorrections");
  auto service = make();
  EXPECT_EQ(await(service->personalDictionary()), (std::set<std::string>{"orvale", "tethra"}));
  EXPECT_EQ(await(service->ignoredCorrections()), (std::map<std::string, std::string>{{"teh", "the"}}));
  // The value set aside is the original in full, the 7 included, not just the part that was
  // dropped.
  EXPECT_EQ(suite->objectForKey("personalDictionaryWords.unreadable"), words);
  EXPECT_EQ(suite->objectForKey("ignoredCorrections.unreadable"), pairs);
  // This change rewrites the list that was damaged; the words it still held must come through next
  // to the new one.
  await(service->addToPersonalDictionary("Kubernetes"));
  EXPECT_TRUE(AutocorrectHistoryService::isInPersonalDictionary(suite.get(), "orvale"));
  EXPECT_TRUE(AutocorrectHistoryService::isInPersonalDictionary(suite.get(), "kubernetes"));

  // A value that is no list at all: nothing to keep, but it is set aside too.
  suite->set(platform::PropertyListValue(std::string("garbage")), "personalDictionaryWords");
  auto next = make();
  EXPECT_TRUE(await(next->personalDictionary()).empty());
  // The later damaged value is expected in place of the list set aside earlier, as both use the
  // same key.
  EXPECT_EQ(suite->objectForKey("personalDictionaryWords.unreadable"), platform::PropertyListValue(std::string("garbage")));
}

TEST_F(AutocorrectHistoryTest, AWordAnotherKeyboardProcessAddedIsSeenAndKept) {
  auto service = make();  // loaded before the other process adds its word
  await(service->addToPersonalDictionary("Orvale"));
  const pid_t child = orvale::testing::startPredictionChild({"add-word", home.path().string(), "Tethra"});
  // Waiting for the child's exit guarantees its write is finished before the checks below; a
  // failed child stops the test here.
  ASSERT_EQ(orvale::testing::waitForPredictionChild(child), 0);
  // The synchronous check reads what is stored now.
  EXPECT_TRUE(AutocorrectHistoryService::isInPersonalDictionary(suite.get(), "tethra"));
  // This process's next addition keeps the other's word.
  await(service->addToPersonalDictionary("Marrow"));
  auto stored = suite->stringArrayForKey("personalDictionaryWords").value_or(std::vector<std::string>{});
  // Sorted so that the comparison does not depend on the order in which the list is stored.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"marrow", "orvale", "tethra"}));
}
