/*
 * Tests the strict reading of a vault's published index manifest, and the status text, daily note
 * path and staleness rule of a vault record. The manifest test parses one valid sample, then
 * breaks copies of it one rule at a time. The vault test keeps one object throughout, so a status,
 * path or index time set in one step still holds in the next.
 */
#include "core/knowledge/ObsidianVault.h"
#include "core/knowledge/ObsidianVaultManifest.h"

#include "platform/text/Formatters.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace json = platform::json;

// The lowercase vaultId, the extra producerOwn key and the fractional indexedAt are all accepted:
// identifiers are read in either case and unknown keys are skipped.
const char* kManifestText = R"({"version":3,"vaultId":"8b0e3f4a-1111-4222-8333-944455556666","indexedAt":86400.5,
  "embeddingModel":"text-embedding-3-small","noteCount":2,"chunkCount":5,"embeddingBatchCount":1,"producerOwn":true,
  "notes":[{"id":"8B0E3F4A-1111-4222-8333-944455550001","relativePath":"note.md","title":"Top","contentHash":"abc",
            "lastModified":0,"chunkCount":2,"chunkStartIndex":0},
           {"id":"8B0E3F4A-1111-4222-8333-944455550002","relativePath":"Projects/2024/note.md","title":"Deep","contentHash":"def",
            "lastModified":10,"chunkCount":3,"chunkStartIndex":2}]})";

TEST(ObsidianVaultManifest, ReadsThePublishedFormStrictly) {
  auto manifest = ObsidianVaultManifest::fromJSON(json::parseJSON(kManifestText));
  EXPECT_EQ(manifest.vaultId.uuidString(), "8B0E3F4A-1111-4222-8333-944455556666");
  EXPECT_EQ(platform::secondsSinceReferenceDate(manifest.indexedAt), 86400.5);
  ASSERT_EQ(manifest.notes.size(), 2u);
  EXPECT_EQ(manifest.notes[0].filename(), "note.md");
  // A note at the top of the vault has no folder at all, which is not the same as an empty one.
  EXPECT_FALSE(manifest.notes[0].folder());
  EXPECT_EQ(manifest.notes[1].filename(), "note.md");
  EXPECT_EQ(manifest.notes[1].folder(), "Projects/2024");
  EXPECT_EQ(ObsidianVaultManifest::fromJSON(manifest.toJSON()).notes[1].relativePath, "Projects/2024/note.md");
  EXPECT_EQ(ObsidianVaultManifest::fileName, "manifest.json");

  // Each copy differs from the valid text in one place: a missing top-level key, a missing key in
  // the second note, a count of 2.5, and an identifier of 31 hex digits without dashes. The dumped
  // JSON shows which copy failed to throw.
  auto base = json::parseJSON(kManifestText);
  auto without = base;
  without.erase("embeddingBatchCount");
  auto badNote = base;
  badNote["notes"][1].erase("contentHash");
  auto fraction = base;
  fraction["noteCount"] = 2.5;
  auto badId = base;
  badId["vaultId"] = "8b0e3f4a11114222833394445555666";
  for (const auto* bad : {&without, &badNote, &fraction, &badId})
    EXPECT_THROW(ObsidianVaultManifest::fromJSON(*bad), json::DecodingError) << json::dumpJSON(*bad);
}

TEST(ObsidianVault, StatusMessagesDailyPathsAndRefresh) {
  const platform::Formatters english("en_US", "Europe/Warsaw");
  const auto now = platform::dateFromSecondsSinceReferenceDate(760'000'000);
  ObsidianVault v;
  struct Case {
    ObsidianVaultStatus status;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{{ObsidianVaultStatus::notConfigured, "Not configured"},
                                         {ObsidianVaultStatus::indexing, "Indexing..."},
                                         {ObsidianVaultStatus::syncing, "Syncing to iCloud..."},
                                         {ObsidianVaultStatus::synced, "Synced"},
                                         {ObsidianVaultStatus::needsRefresh, "Needs refresh"},
                                         {ObsidianVaultStatus::downloading, "Downloading from iCloud..."},
                                         {ObsidianVaultStatus::error, "Error"}}) {
    // The test has set no index time yet, so the synced message carries no age.
    v.status = c.status;
    EXPECT_EQ(v.statusMessage(now, english), c.message);
  }
  v.status = ObsidianVaultStatus::synced;
  v.lastIndexed = now - std::chrono::hours(2);
  EXPECT_EQ(v.statusMessage(now, english), "Synced 2 hr. ago");

  // {date} is replaced wherever it occurs, while {Date} stays because the match is case-sensitive.
  v.dailyNotePath = "Daily/{date}/{date}.md {Date}";
  // 5 March 2025, 23:30 UTC is already 6 March in Warsaw.
  const auto late = platform::dateFromSecondsSince1970(1741217400);
  EXPECT_EQ(v.dailyNotePathFor(late, platform::Formatters("en_US", "UTC")), "Daily/2025-03-05/2025-03-05.md {Date}");
  EXPECT_EQ(v.dailyNotePathFor(late, english), "Daily/2025-03-06/2025-03-06.md {Date}");
  v.dailyNotePath = "Fixed.md";
  EXPECT_EQ(v.dailyNotePathFor(late, english), "Fixed.md");

  // The limit of one day is exclusive: an index 86400 seconds old is still fresh, one of 86401 is
  // stale. A time in the future counts as fresh, a missing one as stale.
  v.lastIndexed = now - std::chrono::seconds(86'400);
  EXPECT_FALSE(v.needsRefresh(now));
  v.lastIndexed = now - std::chrono::seconds(86'401);
  EXPECT_TRUE(v.needsRefresh(now));
  v.lastIndexed = now + std::chrono::seconds(5);
  EXPECT_FALSE(v.needsRefresh(now));
  v.lastIndexed.reset();
  EXPECT_TRUE(v.needsRefresh(now));

  auto samples = ObsidianVault::samples(now);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].name, "Personal Vault");
  EXPECT_TRUE(samples[0].localPath->ends_with("/Documents/PersonalVault"));
  EXPECT_EQ(samples[1].chunkSize, 300);
  EXPECT_FALSE(samples[2].lastIndexed);
  // Identifiers are made anew on each call, so samples cannot be matched by id across calls.
  EXPECT_NE(samples[0].id, ObsidianVault::samples(now)[0].id);
}

}  // namespace
}  // namespace orvale
