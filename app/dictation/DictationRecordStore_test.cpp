/*
 * Saves two records through the adapter over a manager in a test home, then checks their order and
 * the removal of one.
 */
#include "app/dictation/DictationRecordStore.h"

#include "app/persistence/RecordStoreTestSupport.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

TEST(CoreDataRecordStore, DictationRecordsReachTheRecordStoreNewestFirst) {
  testing::RecordHome h;
  h.open();
  CoreDataRecordStore store(*h.manager);
  // The seconds set the record's date, so "second" is the newer in time as well as in order of
  // saving.
  auto make = [](std::string text, int seconds) {
    return TranscriptionRecord::make(platform::UUID::random(), std::nullopt, std::move(text), FormattingMode::raw,
                                     AIProvider::openAI, platform::dateFromSecondsSinceReferenceDate(seconds), 1.0, false);
  };
  store.saveTranscription(make("first", 100));
  store.saveTranscription(make("second", 200));
  // The history is read only after a pump, here and after the delete.
  h.pump();
  auto history = store.transcriptionHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].text, "second");
  EXPECT_EQ(history[1].text, "first");
  store.deleteTranscription(history[0].id);
  h.pump();
  EXPECT_EQ(store.transcriptionHistory().size(), 1u);
}

}  // namespace
}  // namespace orvale
