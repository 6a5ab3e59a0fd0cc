/*
 * Checks the vocabulary list, its search, the editor sheet, the enabled mark and deletion, first
 * through the static helpers and then by driving a hosted screen. One settings object links the
 * two ends: tests put entries into it, the screen gets it as its environment object, and the
 * results of taps are read back from it. Entries that a test needs at the start are stored before
 * show(), which builds the host and pumps it. Rows and their buttons are found by identifiers that
 * end in the recognised word, so each entry in a test has its own word.
 */
#include "app/screens/settings/VocabularyView.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Member order matters: home comes first because settings are opened from it, and host comes last
// so that it is destroyed before the settings and the home it works on.
struct VocabularyFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  std::unique_ptr<TestHost> host;

  // Both times come from one clock reading, so a fresh entry has equal creation and update times.
  VocabularyEntry entry(std::string recognized, std::string replacement, VocabularyCategory c, bool enabled = true) {
    const auto now = home.clock.now();
    return VocabularyEntry::make(platform::UUID::random(), recognized, std::move(replacement), c, enabled, now, now);
  }
  // The settings go in before the pump, so the screen has them by the time a test looks at it.
  // Calling this again replaces the host.
  void show() {
    host = std::make_unique<TestHost>(Builder([](Context& c) { return NavigationStack(c.view(VocabularyView{})); }));
    host->setEnvironmentObject(settings);
    host->pump();
  }
};

using Vocabulary = VocabularyFixture;

// A swipe action by its identifier (they hang off their rows, where finds do not look).
std::optional<Node> vocabularySwipeAction(const Node& n, const std::string& id) {
  // Depth first, the node itself before its children; the first match is returned as a copy, and
  // nothing found gives nullopt. Callers that dereference the result at once rely on the row being
  // in the tree.
  if (n.string(prop::accessibilityIdentifier) == id) return n;
  for (const auto& c : n.children())
    if (auto m = vocabularySwipeAction(c, id)) return m;
  return std::nullopt;
}

TEST_F(Vocabulary, SectionsAndSearch) {
  const auto asap = entry("asap", "as soon as possible", VocabularyCategory::acronym);
  const auto acme = entry("acme", "ACME Corp", VocabularyCategory::company);
  const auto jon = entry("jon", "Jon Snow", VocabularyCategory::name);
  const auto gonna = entry("gonna", "going to", VocabularyCategory::slang);
  // Category order, whatever the stored order; within one, stored order.
  auto sections = VocabularyView::sections({gonna, asap, acme, jon}, "");
  // A fatal check, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].first, VocabularyCategory::name);
  EXPECT_EQ(sections[1].first, VocabularyCategory::company);
  EXPECT_EQ(sections[2].first, VocabularyCategory::acronym);
  EXPECT_EQ(sections[3].first, VocabularyCategory::slang);
  // "ASAP" finds "asap" whatever the case, and "Corp" occurs only in a replacement word. "o" is in
  // gonna, "Jon Snow", "ACME Corp" and "as soon as possible", so all four categories stay. "zzz"
  // gives no sections at all, not empty ones.
  struct Case {
    const char* search;
    std::vector<VocabularyCategory> categories;
  };
  for (const auto& c : std::vector<Case>{{"ASAP", {VocabularyCategory::acronym}},
                                         {"Corp", {VocabularyCategory::company}},
                                         {"o", {VocabularyCategory::name, VocabularyCategory::company, VocabularyCategory::acronym, VocabularyCategory::slang}},
                                         {" snow", {VocabularyCategory::name}},  // not trimmed
                                         {"zzz", {}}}) {
    std::vector<VocabularyCategory> got;
    for (auto& [cat, list] : VocabularyView::sections({gonna, asap, acme, jon}, c.search)) got.push_back(cat);
    EXPECT_EQ(got, c.categories) << c.search;
  }

  // Only two of the four entries are stored; the others were just passed to the static function.
  for (const auto& e : {gonna, asap}) settings->addVocabularyEntry(e);
  show();
  EXPECT_TRUE(host->exists(byId("vocabulary.row.asap")));
  host->type(byKind(NodeKind::TextField), "zzz");
  EXPECT_FALSE(host->exists(byId("vocabulary.row.asap")));
  EXPECT_FALSE(host->exists(byId("vocabulary.empty")));  // an empty result is no empty state
}

TEST_F(Vocabulary, EmptyStateAddAndTrim) {
  show();
  EXPECT_TRUE(host->exists(byId("vocabulary.empty")));
  host->tap(byId("vocabulary.addWord"));
  ASSERT_TRUE(host->presentedSheet());
  // Save starts disabled, as both words are empty.
  EXPECT_FALSE(host->isEnabled(host->get(byId("vocabularyEditor.save"))));
  // Spaces and a tab count as nothing, so one real word, "x", is not enough to enable Save.
  host->type(byId("vocabularyEditor.recognized"), "  \t ");
  host->type(byId("vocabularyEditor.replacement"), "x");
  EXPECT_FALSE(host->isEnabled(host->get(byId("vocabularyEditor.save"))));
  host->type(byId("vocabularyEditor.recognized"), " Gonna ");
  // Typing replaces the field's text: the earlier "x" is gone from the stored "Going To". Only the
  // recognised word is lower-cased, so " Gonna " becomes "gonna" while the replacement keeps its
  // capitals.
  host->type(byId("vocabularyEditor.replacement"), " Going To ");
  host->tap(byId("vocabularyEditor.category.slang"));
  host->tap(byId("vocabularyEditor.save"));
  EXPECT_FALSE(host->presentedSheet());
  auto stored = settings->vocabularyEntries();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].recognizedWord, "gonna");
  EXPECT_EQ(stored[0].replacementWord, "Going To");
  EXPECT_EQ(stored[0].category, VocabularyCategory::slang);
  EXPECT_TRUE(host->exists(byId("vocabulary.row.gonna")));

  // Line breaks are not trimmed away; a duplicate closes the sheet and changes nothing.
  EXPECT_TRUE(VocabularyEditorSheet::isValid("\n", "x"));
  host->tap(byId("vocabulary.add"));
  // Lower-casing turns this into "gonna", which is already stored, so the entry counts as a
  // duplicate although its replacement differs.
  host->type(byId("vocabularyEditor.recognized"), "GONNA");
  host->type(byId("vocabularyEditor.replacement"), "other");
  host->tap(byId("vocabularyEditor.save"));
  EXPECT_FALSE(host->presentedSheet());
  EXPECT_EQ(settings->vocabularyEntries().size(), 1u);
}

TEST_F(Vocabulary, EditKeepsIdentityAndToggleStamps) {
  auto asap = entry("asap", "ASAP", VocabularyCategory::acronym);
  settings->addVocabularyEntry(asap);
  settings->addVocabularyEntry(entry("k8s", "Kubernetes", VocabularyCategory::technical));
  show();
  // The host's clock moves on before the tap, and the entry's update time must equal that later
  // reading.
  host->clock().advance(std::chrono::seconds(60));
  host->tap(byId("vocabulary.toggle.asap"));
  EXPECT_FALSE(host->presentedSheet());  // the mark does not edit
  // A copy of the list, so it has to be fetched again after the edit below. Index 0 is asap
  // because it was added first.
  auto stored = settings->vocabularyEntries();
  EXPECT_FALSE(stored[0].isEnabled);
  EXPECT_EQ(stored[0].updatedAt, host->clock().now());
  EXPECT_TRUE(host->exists(bySymbol("circle")));

  host->tap(byId("vocabulary.row.asap"));
  ASSERT_TRUE(host->presentedSheet());
  EXPECT_EQ(host->get(byId("vocabularyEditor.recognized")).string(prop::value), "asap");
  host->type(byId("vocabularyEditor.replacement"), "As Soon As Possible");
  host->tap(byId("vocabularyEditor.category.other"));
  host->tap(byId("vocabularyEditor.save"));
  stored = settings->vocabularyEntries();
  // Still two: the edit replaces the entry in its place, with its id and creation time, and adds
  // none.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id, asap.id);
  EXPECT_EQ(stored[0].createdAt, asap.createdAt);
  EXPECT_EQ(stored[0].replacementWord, "As Soon As Possible");
  EXPECT_EQ(stored[0].category, VocabularyCategory::other);
}

TEST_F(Vocabulary, DeleteConfirmsAndKeepsWhatItCannotRead) {
  auto asap = entry("asap", "ASAP", VocabularyCategory::acronym);
  auto jon = entry("jon", "Jon", VocabularyCategory::name);
  // The stored list holds an element this build cannot read between the two.
  const std::string raw = "[" + platform::json::dumpJSON(asap.toJSON()) + R"(,{"id":"not-an-entry"},)" + platform::json::dumpJSON(jon.toJSON()) + "]";
  // Written straight to the suite, past the settings object that is already open; the reads
  // through that object below still see these entries.
  home.suite()->set(platform::PropertyListValue(platform::bytesFromString(raw)), "vocabulary");
  show();
  auto swipe = vocabularySwipeAction(host->tree(), "vocabulary.delete.asap");
  ASSERT_TRUE(swipe);
  // The edge is a property of the node that holds the action, not of the action itself.
  EXPECT_EQ(host->runtime().parentOf(swipe->id())->string(prop::edge), "trailing");
  // The event goes to the node directly, since a tap by identifier would not find a swipe action.
  ASSERT_TRUE(host->send(*swipe, Event{}));
  auto alert = host->presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_NE(alert->string(prop::message).find("This will remove \"asap\" from your vocabulary."), std::string::npos);
  host->tap(byId("vocabulary.cancelDelete"));
  // Cancelling removes nothing. The count is 2, not 3, because the unreadable element is left out
  // of the entries.
  EXPECT_EQ(settings->vocabularyEntries().size(), 2u);
  host->send(*vocabularySwipeAction(host->tree(), "vocabulary.delete.asap"), Event{});
  host->tap(byId("vocabulary.confirmDelete"));
  auto stored = settings->vocabularyEntries();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, jon.id);
  // The raw bytes are read, as the entries alone could not show that rewriting the list kept the
  // unreadable element.
  const auto kept = platform::stringFromBytes(*home.suite()->objectForKey("vocabulary")->asData());
  EXPECT_NE(kept.find("not-an-entry"), std::string::npos);
  host->send(*vocabularySwipeAction(host->tree(), "vocabulary.delete.jon"), Event{});
  host->tap(byId("vocabulary.confirmDelete"));
  // With the last readable entry gone, the list falls back to its empty state.
  EXPECT_TRUE(host->exists(byId("vocabulary.empty")));
}

}  // namespace
}  // namespace orvale
