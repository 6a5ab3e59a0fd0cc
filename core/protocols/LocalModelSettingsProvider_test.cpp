/*
 * Checks the two parts the base class provides itself: the storage text and the read, change,
 * write-back helpers. `TestProvider` backs only the WhisperKit settings and the byte count with
 * real state; its other setters discard their argument.
 */
#include "core/protocols/LocalModelSettingsProvider.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

class TestProvider : public LocalModelSettingsProvider {
public:
  // Registered with this object as owner, so assigning it in the setter raises
  // `objectDidChange()`.
  platform::Published<WhisperKitSettings> whisper{this, WhisperKitSettings::defaultValue()};
  std::int64_t bytes = 0;

  WhisperKitSettings whisperKitConfig() const override { return whisper.get(); }
  void setWhisperKitConfig(WhisperKitSettings value) override { whisper = std::move(value); }
  AppleIntelligenceConfig appleIntelligenceConfig() const override { return {}; }
  void setAppleIntelligenceConfig(AppleIntelligenceConfig) override {}
  AppleTranslationConfig appleTranslationConfig() const override { return {}; }
  void setAppleTranslationConfig(AppleTranslationConfig) override {}
  ParakeetMLXSettings parakeetConfig() const override { return ParakeetMLXSettings::notAvailable(); }
  void setParakeetConfig(ParakeetMLXSettings) override {}
  std::optional<LocalProviderConfig> localProviderConfig() const override { return std::nullopt; }
  bool isWhisperKitReady() const override { return false; }
  bool isParakeetReady() const override { return false; }
  bool isAppleIntelligenceReady() const override { return false; }
  bool hasLocalTranslation() const override { return false; }
  std::int64_t localModelStorageBytes() const override { return bytes; }
};

}  // namespace

TEST(LocalModelSettingsProvider, ProvidedStorageText) {
  TestProvider p;
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const std::int64_t MiB = 1'048'576;
  // Both sides of each threshold: one byte under 1 MiB still gives "< 1 MB", and 1000 MiB gives
  // 1000 / 1024 = 0.98, rounded to "1.0 GB". The last value is exactly 2900 MiB, and 2900 / 1024 =
  // 2.83 becomes "2.8 GB".
  const Case cases[] = {
      {0, "< 1 MB"},
      {MiB - 1, "< 1 MB"},
      {MiB, "1 MB"},
      {999 * MiB, "999 MB"},
      {1000 * MiB, "1.0 GB"},  // gigabytes from 1000 MiB on, not from 1024
      {1024 * MiB, "1.0 GB"},
      {3'040'870'400, "2.8 GB"},
  };
  for (const auto& c : cases) {
    p.bytes = c.bytes;
    EXPECT_EQ(p.localModelStorageFormatted(), c.text) << c.bytes;
  }
}

TEST(LocalModelSettingsProvider, InPlaceChangeWritesOnceAndIsAnnounced) {
  TestProvider p;
  int announcements = 0;
  auto conn = p.objectDidChange().connect([&] { ++announcements; });
  // Two fields change on a copy that is written back once, so one announcement is expected, not
  // two.
  p.modifyWhisperKitConfig([](WhisperKitSettings& s) {
    s.isEnabled = true;
    s.status = LocalModelStatus::ready;
  });
  EXPECT_EQ(announcements, 1);
  EXPECT_TRUE(p.whisperKitConfig().isEnabled);
  EXPECT_EQ(p.whisperKitConfig().status, LocalModelStatus::ready);
  conn.disconnect();
}
