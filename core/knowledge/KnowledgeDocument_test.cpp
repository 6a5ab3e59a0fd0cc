/*
 * Checks the size texts and JSON forms of knowledge documents, and the JSON form, refresh rule and
 * status texts of a vault. The JSON tests start from a valid value, confirm that it survives a
 * round trip, then damage one key at a time and expect DecodingError. Each test builds its own
 * values and shares no state with the others.
 */
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/ObsidianVault.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
namespace json = orvale::platform::json;

TEST(KnowledgeDocument, SizeTexts) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The cases sit on both sides of each unit change, 1023 against 1024 and 1,048,575 against
  // 1,048,576, and the last shows that 5 GiB is still given in MB.
  for (const auto& c : std::vector<Case>{{0, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"},
                                         {450'000, "439.5 KB"}, {1'048'575, "1024.0 KB"}, {1'048'576, "1.0 MB"},
                                         {2'400'000, "2.3 MB"}, {5LL * 1024 * 1024 * 1024, "5120.0 MB"}}) {
    KnowledgeDocument d;
    d.fileSizeBytes = c.bytes;
    EXPECT_EQ(d.fileSizeFormatted(), c.text) << c.bytes;
  }
  auto samples = KnowledgeDocument::samples();
  EXPECT_EQ(samples[2].fileSizeFormatted(), "43.9 KB");
  // Two calls must not yield the same identifier, since each makes its samples afresh.
  EXPECT_NE(samples[0].id, KnowledgeDocument::samples()[0].id);
}

TEST(KnowledgeDocument, JSONFormAndItsStrictReading) {
  const auto minimal = json::parseJSON(
      R"({"id":"5F2B1C3D-0000-4000-8000-000000000001","name":"n","type":"remote","contentHash":"","chunkCount":1,)"
      R"("fileSizeBytes":2,"isIndexed":true,"lastUpdated":800000000,"extra":1})");
  auto d = KnowledgeDocument::fromJSON(minimal);
  EXPECT_EQ(d.type, KnowledgeDocumentType::remoteURL);
  EXPECT_FALSE(d.sourceURL || d.localPath || d.autoUpdateInterval || d.lastChecked);
  auto back = d.toJSON();
  // Absent optionals are written as no key at all, and the unknown "extra" is dropped on reading,
  // so it cannot come back.
  EXPECT_FALSE(back.contains("lastChecked") || back.contains("sourceURL") || back.contains("extra"));
  EXPECT_EQ(KnowledgeDocument::fromJSON(back), d);

  auto without = minimal;
  without.erase("contentHash");
  EXPECT_THROW(KnowledgeDocument::fromJSON(without), json::DecodingError);
  // Raw values match by exact case: "pdf" is known, "PDF" is not. Each variant is a fresh copy of
  // `minimal`, so only the one change can cause the throw.
  auto upper = minimal;
  upper["type"] = "PDF";
  EXPECT_THROW(KnowledgeDocument::fromJSON(upper), json::DecodingError);
  auto interval = minimal;
  interval["autoUpdateInterval"] = "hourly";
  EXPECT_THROW(KnowledgeDocument::fromJSON(interval), json::DecodingError);
  EXPECT_EQ(platform::fromRawValue<KnowledgeDocumentType>("remoteURL"), std::nullopt);
  EXPECT_EQ(displayName(UpdateInterval::weekly), "Weekly");
}

TEST(ObsidianVault, JSONFormStatusAndRefresh) {
  ObsidianVault v;
  v.id = *platform::UUID::parse("5F2B1C3D-0000-4000-8000-000000000002");
  v.name = "Vault";
  v.iCloudPath = "vaults/Vault/";
  auto j = v.toJSON();
  EXPECT_EQ(j.size(), 12u);  // the three optional keys are left out while absent
  EXPECT_EQ(json::dumpJSON(j["similarityThreshold"]), "0.7");
  EXPECT_EQ(j["status"], "notConfigured");
  EXPECT_EQ(ObsidianVault::fromJSON(j), v);
  j.erase("chunkSize");
  EXPECT_THROW(ObsidianVault::fromJSON(j), json::DecodingError);

  const auto now = std::chrono::system_clock::now();
  // A vault that was never indexed is due. An age of exactly 86,400 seconds is not yet due, and
  // neither is a time one hour ahead of `now`, as after a clock change.
  EXPECT_TRUE(v.needsRefresh(now));
  v.lastIndexed = now - std::chrono::seconds(86'400);
  EXPECT_FALSE(v.needsRefresh(now));
  v.lastIndexed = now + std::chrono::hours(1);
  EXPECT_FALSE(v.needsRefresh(now));
  v.iCloudDrivePath = "";
  EXPECT_TRUE(v.isCloudVault());
  EXPECT_EQ(icon(ObsidianVaultStatus::error), "exclamationmark.triangle.fill");
  EXPECT_EQ(color(ObsidianVaultStatus::needsRefresh), "orange");
  EXPECT_EQ(platform::fromRawValue<ObsidianVaultStatus>("Synced"), std::nullopt);
}
