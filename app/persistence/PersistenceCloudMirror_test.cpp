/*
 * Tests the syncing of record stores through a shared cloud folder, with temporary homes standing
 * in for separate machines. Each home opens its store with its own mirror on the same folder;
 * saving in one writes numbered change sets, which the other's mirror imports and announces by a
 * sync signal. The tests check that changes arrive once, that malformed sets are skipped with a
 * warning, and that without a cloud account saving still works locally. Imports run in the
 * background, so the tests poll and pump the receiving home where they wait for its signal.
 */
#include "app/persistence/CoreDataManager.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "platform/store/CloudFolderMirror.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::RecordHome;
using testing::TempHome;

// Only the id and the text differ between records; the date and the other values are fixed.
TranscriptionRecord record(std::string text) {
  return TranscriptionRecord::make(platform::UUID::random(), std::nullopt, std::move(text), FormattingMode::raw,
                                   AIProvider::openAI, platform::dateFromSecondsSinceReferenceDate(800'000'000), 1.0, false);
}

class CloudMirrorTest : public ::testing::Test {
protected:
  // The folder shared by all homes of one test, which makes them devices of the same account.
  TempHome cloud;
  // A mirror is handed over when a home opens, so every opening needs a new one. Its messages go
  // to that home's log as warnings; `home` is captured by reference and must outlive the mirror.
  std::unique_ptr<platform::CloudMirror> mirror(RecordHome& home) {
    return std::make_unique<platform::CloudFolderMirror>(
        cloud.path(), std::string(PersistenceController::kCloudContainerIdentifier),
        [&home](std::string message) { home.log.logger()(std::move(message), "CoreData", LogEntry::LogLevel::warning); });
  }
  // Spelled out by hand so that tests can plant and inspect files where the mirror looks for them.
  fs::path containerFolder() const { return cloud.path() / "CloudKit" / "iCloud.marrowfield.Orvale"; }

  static std::size_t warnings(const RecordHome& home) {
    std::size_t n = 0;
    for (const auto& l : home.log.lines()) n += l.level == LogEntry::LogLevel::warning ? 1 : 0;
    return n;
  }
};

TEST_F(CloudMirrorTest, ARecordSavedInOneHomeShowsInTheOtherWithOneSyncSignal) {
  RecordHome first, second;
  // The first home opens before the second so that it alone seeds the presets, which the checks
  // further down count on.
  first.open(mirror(first));
  auto secondMirror = mirror(second);
  // Ownership moves into open, so this plain pointer is good only until `second` is opened again.
  auto* secondFolder = secondMirror.get();
  second.open(std::move(secondMirror));
  int signals = 0;
  // Connected after the opening, so signals already sent while the second home took in the presets
  // are not counted.
  auto counting = second.persistence->coreDataDidSyncFromCloud.connect([&] { ++signals; });

  first.manager->saveTranscription(record("dictated on the first machine"));
  ASSERT_TRUE(testing::eventually([&] {
    second.pump();
    return signals >= 1;
  }));
  second.advance(0.5);
  ASSERT_EQ(second.manager->transcriptionHistory->size(), 1u);
  EXPECT_EQ(second.manager->transcriptionHistory.get()[0].text, "dictated on the first machine");
  // A further import (as a late file event starts one) finds nothing new and signals nothing.
  EXPECT_FALSE(secondFolder->importChanges());
  // Pumped once more so that a wrongly queued second signal would be delivered before the count is
  // checked.
  second.pump();
  EXPECT_EQ(signals, 1);

  // The presets were seeded once, by the first home; the second took them in at its start.
  EXPECT_EQ(second.manager->contexts->size(), ConversationContext::presets().size());
  EXPECT_EQ(warnings(first) + warnings(second), 0u);

  // A restart applies nothing twice.
  second.open(mirror(second));
  // Fetched from the store itself, where a set applied twice would show as a second row.
  EXPECT_EQ(second.persistence->viewContext().fetch(TranscriptionRecordEntity::fetchRequest()).size(), 1u);
  // Each device has its folder; the first wrote one set per save: each preset, then the record.
  std::vector<std::string> sets;
  std::size_t devices = 0;
  for (const auto& e : fs::directory_iterator(containerFolder())) {
    ++devices;
    EXPECT_TRUE(platform::UUID::parse(e.path().filename().string())) << e.path();
    for (const auto& f : fs::directory_iterator(e.path())) sets.push_back(f.path().filename().string());
  }
  EXPECT_EQ(devices, 2u);
  EXPECT_EQ(sets.size(), ConversationContext::presets().size() + PowerMode::presets().size() + 1);
  // With 3 contexts and 2 Power Modes as presets there would be 6 sets, 1.json to 6.json. As the
  // total is already checked, finding each number means each occurs exactly once across both
  // device folders.
  for (std::size_t n = 1; n <= sets.size(); ++n)
    EXPECT_NE(std::find(sets.begin(), sets.end(), std::to_string(n) + ".json"), sets.end()) << n;
}

TEST_F(CloudMirrorTest, OnlyWellFormedChangeSetsOfTheModelReachTheStore) {
  const auto device = containerFolder() / platform::UUID::random().uuidString();
  platform::ensurePrivateDirectory(device);
  platform::ensurePrivateDirectory(containerFolder() / "not-a-device");
  platform::writeFileAtomically(containerFolder() / "not-a-device" / "1.json", std::string("{}"));
  platform::writeFileAtomically(device / "notes.json", std::string("{}"));
  platform::writeFileAtomically(device / "2.json", std::string("{ not json"));
  // Valid but empty, so it adds neither a row nor a warning. It also keeps 2.json from being the
  // newest set, which would be left for later instead of reported, as the end of this test shows.
  platform::writeFileAtomically(device / "3.json", std::string(R"({"changes": []})"));
  const auto good = platform::UUID::random();
  // Of the four changes only "c" becomes a row, and it loses its unknown attribute. The others
  // fail on the entity name, on a number where text belongs, and on the missing record name.
  const std::string set = R"({"changes": [
    {"entity": "Evil\"; DROP TABLE x; --", "recordName": "a", "changedAt": 1, "values": {}},
    {"entity": "GlobalSettingsEntity", "recordName": "b", "changedAt": 1,
     "values": {"key": 7}},
    {"entity": "GlobalSettingsEntity", "recordName": "c", "changedAt": 1,
     "values": {"id": ")" + good.uuidString() +
                          R"(", "key": "theme", "value": "dark", "injected\" TEXT); --": "x"}},
    {"entity": "GlobalSettingsEntity", "changedAt": 1, "values": {}}
  ]})";
  platform::writeFileAtomically(device / "1.json", set);

  // Opened only after the files are planted, so they are met by the import at the start.
  RecordHome home;
  auto homeMirror = mirror(home);
  auto* homeFolder = homeMirror.get();
  home.open(std::move(homeMirror));
  auto rows = home.persistence->viewContext().fetch(GlobalSettingsEntity::fetchRequest());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->get(GlobalSettingsEntity::id), good);
  EXPECT_EQ(rows[0]->get(GlobalSettingsEntity::value), "dark");
  // The folder, the file name, the JSON, the entity, the value of another kind, the unknown
  // attribute and the row without a record name.
  EXPECT_EQ(warnings(home), 7u);
  for (const auto& l : home.log.lines())
    if (l.level == LogEntry::LogLevel::warning) {
      EXPECT_TRUE(l.message.starts_with("Skipped ")) << l.message;
    }

  // The newest set, not yet whole (a sync client writing in place), is read again once it is.
  platform::writeFileAtomically(device / "4.json", std::string(R"({"changes": [{"entity": "GlobalS)"));
  EXPECT_FALSE(homeFolder->importChanges());  // read, and left for later
  platform::writeFileAtomically(device / "4.json", std::string(R"({"changes": [{"entity": "GlobalSettingsEntity",
    "recordName": "d", "changedAt": 2, "values": {"key": "late"}}]})"));
  // Nothing calls importChanges after the rewrite, so the mirror has to notice the file by itself.
  EXPECT_TRUE(testing::eventually(
      [&] { return home.persistence->viewContext().fetch(GlobalSettingsEntity::fetchRequest()).size() == 2; }));
  // Still seven: the half-written set was put off without a warning.
  EXPECT_EQ(warnings(home), 7u);
}

TEST(CloudMirrorAccountTest, WithoutACloudFolderNothingIsWrittenOutsideTheHome) {
  ::unsetenv("ORVALE_CLOUD_FOLDER");
  // The variable is cleared first so that a folder configured on the machine running the test
  // cannot supply an account.
  auto none = platform::CloudMirror::defaultMirror("iCloud.marrowfield.Orvale", {});
  EXPECT_EQ(none->accountStatus(), platform::CloudAccountStatus::noAccount);

  RecordHome home;
  home.open(std::move(none));
  home.manager->saveTranscription(record("stays here"));
  EXPECT_EQ(home.manager->transcriptionHistory->size(), 1u);
  // Looks through the whole home for a folder of the name that containerFolder uses, as a mirror
  // without an account must not create one there.
  for (const auto& e : fs::recursive_directory_iterator(home.home.path()))
    EXPECT_NE(e.path().filename(), "CloudKit") << e.path();
}

}  // namespace
}  // namespace orvale
