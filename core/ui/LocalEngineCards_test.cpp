/*
 * Hosts the local-engine cards over a settings store made for tests and checks what each shows for
 * a given record. A test usually writes a record to the store, looks for texts and controls, then
 * taps or toggles and inspects counters or the store. Store writes reach a living host without a
 * call to redraw it, whereas a card's own fields are set before its host is made. Work such as
 * downloading, checking or deleting appears here just as a callback that counts or records its
 * calls, since the cards themselves do none of it.
 */
#include "core/ui/AppleIntelligenceCard.h"
#include "core/ui/AppleTranslationCard.h"
#include "core/ui/ParakeetCard.h"
#include "core/ui/SelfHostedLLMCard.h"
#include "core/ui/TestLocalModelSettings.h"
#include "core/ui/WhisperKitCard.h"
#include "platform/ui/TestHost.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using S = TestLocalModelSettings;

// Gives the colour of the child in the background slot, or clear when there is none, which no
// expectation below accepts.
Color cardFill(const Node& n) {
  for (auto& c : n.children())
    if (c.slot() == Slot::Background) return *c.color(prop::fill);
  return Color::clear();
}

Query byKindAndText(NodeKind k, std::string text) { return byKind(k) && byText(std::move(text)); }

TEST(LocalEngineCard, FrameFollowsTheColourSchemeAndKeepsItsBorder) {
  auto s = std::make_shared<S>();
  TestHost host(AppleIntelligenceCard<S>{s});
  // The frame is looked up again on each call, because a change of scheme builds new nodes. Its
  // padding of 16 is what tells it from the other vertical stacks.
  auto frame = [&] {
    return host.get(byKind(NodeKind::VStack) && Query{"card", [](const Node& n) { return n.number(prop::padding) == 16.0; }});
  };
  EXPECT_EQ(cardFill(frame()), Color::named("white"));
  EXPECT_EQ(frame().number(prop::cornerRadius), 12);
  host.runtime().setColorScheme(ColorScheme::dark);
  host.pump();
  EXPECT_EQ(cardFill(frame()), Color::named("white").opacity(0.05));
  Node border = host.get(byKind(NodeKind::Shape) && Query{"stroke", [](const Node& n) { return n.has(prop::stroke); }});
  EXPECT_EQ(border.color(prop::stroke), Color::secondary().opacity(0.2));
}

// The on-device engines' cards as this computer shows them: none names another platform.
TEST(LocalEngineCard, TheEnginesThatCannotRunHereSayWhatIsTrueOfThisComputer) {
  // Puts all four engines in their unavailable state with no reason given, so each card has to
  // fall back on its own wording.
  auto s = std::make_shared<S>();
  s->intelligence = AppleIntelligenceConfig{false, false, std::nullopt};
  s->translation = AppleTranslationConfig{false, {}};
  WhisperKitSettings whisper;
  whisper.status = LocalModelStatus::notAvailable;
  s->whisper = whisper;
  s->parakeet = ParakeetMLXSettings::notAvailable();
  struct Case {
    const char* card;
    Builder build;
  };
  // The cards are different types, so each is wrapped in a builder to let one loop host them all.
  // The last fields of each card are left empty where they play no part.
  const Case cases[] = {
      {"language model", [s](Context& c) { return c.view(AppleIntelligenceCard<S>{s}); }},
      {"translation", [s](Context& c) { return c.view(AppleTranslationCard<S>{s, [] {}, std::nullopt}); }},
      {"whisper", [s](Context& c) { return c.view(WhisperKitCard<S>{s, {}, {}, {}, std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt}); }},
      {"parakeet", [s](Context& c) { return c.view(ParakeetCard<S>{s, {}, {}, {}, {}, {}, std::nullopt, false}); }},
  };
  for (const auto& c : cases) {
    TestHost host(c.build);
    // The text of the whole tree is searched, so a platform name in a title, subtitle or label
    // would fail as well as one in the status line.
    const std::string text = host.textOf(host.tree());
    EXPECT_FALSE(orvale::testing::namesAnotherPlatform(text)) << c.card << ": " << text;
    EXPECT_NE(text.find("Not available"), std::string::npos) << c.card << ": " << text;
  }
}

TEST(AppleIntelligenceCard, StatesFollowTheRecordAndTheSwitchWritesOnlyIsEnabled) {
  auto s = std::make_shared<S>();
  // The record holds the enabled flag, then whether the model is available, then an optional
  // reason.
  s->intelligence = AppleIntelligenceConfig{true, false, std::nullopt};
  TestHost host(AppleIntelligenceCard<S>{s});
  // unavailable but enabled: the row, no badge, the stored flag stays
  EXPECT_TRUE(host.exists(byText("This computer has no on-device language model")));
  // The badge needs a model that is both enabled and available, so the stored flag alone does not
  // bring it up.
  EXPECT_FALSE(host.exists(byText("Enabled")));
  EXPECT_FALSE(host.exists(byKind(NodeKind::Toggle)));
  EXPECT_TRUE(s->intelligence.get().isEnabled);

  // A stored reason takes the place of the generic line.
  s->intelligence = AppleIntelligenceConfig{false, false, std::string("Turned off in Settings")};
  EXPECT_TRUE(host.exists(byText("Turned off in Settings")));
  EXPECT_FALSE(host.exists(byText("This computer has no on-device language model")));

  s->intelligence = AppleIntelligenceConfig{true, true, std::string("kept")};
  EXPECT_TRUE(host.exists(byText("Enabled")));
  EXPECT_TRUE(host.exists(byText("Available on this device")));
  Node sw = host.get(byKindAndText(NodeKind::Toggle, "Use for formatting"));
  EXPECT_TRUE(sw.flag(prop::isOn));
  EXPECT_EQ(sw.color(prop::tint), Color::named("purple"));
  host.toggle(byKindAndText(NodeKind::Toggle, "Use for formatting"), false);
  // The whole record is compared, so the switch must leave availability and the reason "kept" as
  // they were.
  EXPECT_EQ(s->intelligence.get(), (AppleIntelligenceConfig{false, true, std::string("kept")}));
  EXPECT_FALSE(host.exists(byText("Enabled")));
  EXPECT_TRUE(host.exists(byText("Private")));
  EXPECT_TRUE(host.exists(byText("Built-in")));
}

TEST(AppleTranslationCard, SizeTextThresholds) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // A megabyte here is 1,048,576 bytes, and the text changes to gigabytes at 1000 MB, not 1024. So
  // 1,047,527,424 bytes are exactly 999 MB, while 1,048,576,000 are 1000 MB, which divided by 1024
  // is 0.98 and rounds to "1.0 GB". Anything under one megabyte, zero included, reads "< 1 MB".
  for (const Case& c : {Case{500'000, "< 1 MB"}, Case{52'428'800, "50 MB"}, Case{1'047'527'424, "999 MB"},
                        Case{1'048'576'000, "1.0 GB"}, Case{0, "< 1 MB"}})
    EXPECT_EQ(translationStorageText(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(languageCountText(1), "1 lang");
  EXPECT_EQ(languageCountText(2), "2 langs");
}

TEST(AppleTranslationCard, BadgeRowAndManageButton) {
  auto s = std::make_shared<S>();
  int manage = 0;
  TestHost host(AppleTranslationCard<S>{s, [&] { ++manage; }, std::nullopt});
  EXPECT_TRUE(host.exists(byText("None installed")));
  EXPECT_FALSE(host.exists(byTextContaining("lang")));

  // One language of 52,428,800 bytes, which is 50 times 1,048,576, gives both the count in the
  // badge and the size in the row.
  s->translation = AppleTranslationConfig{true, {{Language::english, 52'428'800, true}}};
  EXPECT_TRUE(host.exists(byText("1 lang")));
  EXPECT_TRUE(host.exists(byText("1 installed (50 MB)")));
  host.tap(byText("Manage Languages"));
  EXPECT_EQ(manage, 1);

  // unavailable with languages: the count badge stays, only the unavailable row and no button
  s->translation = AppleTranslationConfig{false, {{Language::english, 1, true}, {Language::french, 2, false}}};
  // The badge counts both entries, even the one whose last field is false.
  EXPECT_TRUE(host.exists(byText("2 langs")));
  EXPECT_TRUE(host.exists(byText("Install Apertium and a language pair")));
  EXPECT_FALSE(host.exists(byText("Manage Languages")));
  EXPECT_FALSE(host.exists(byText("Languages")));
}

// An engine's reason replaces the generic line; for Whisper it hides every download control,
// whatever the stored status.
TEST(LocalEngineCard, AnEnginesReasonIsShownAsItStands) {
  auto s = std::make_shared<S>();
  s->translation = AppleTranslationConfig{false, {}};
  // The third field is the engine's own reason, which replaces the generic advice instead of
  // joining it.
  TestHost translation(AppleTranslationCard<S>{s, [] {}, std::string("Install the Debian package apertium")});
  EXPECT_TRUE(translation.exists(byText("Install the Debian package apertium")));
  EXPECT_FALSE(translation.exists(byText("Install Apertium and a language pair")));

  int downloads = 0;
  TestHost whisper(WhisperKitCard<S>{s, [&](WhisperModel) { ++downloads; }, {}, {}, std::string("No on-device Whisper engine is installed"), std::nullopt, {}, {}, std::nullopt, std::nullopt});
  EXPECT_TRUE(whisper.exists(byText("No on-device Whisper engine is installed")));
  // The stored status is still the default one, so it is the reason alone that removes the
  // buttons.
  EXPECT_FALSE(whisper.exists(byKind(NodeKind::Button)));
  EXPECT_FALSE(whisper.exists(byTextContaining("Download")));
}

TEST(WhisperKitCard, SizeAndPercentTexts) {
  // Unlike the translation card's text, a size under one megabyte reads "0 MB", as a download
  // starts from nothing.
  EXPECT_EQ(whisperDownloadedSizeText(500'000), "0 MB");
  EXPECT_EQ(whisperDownloadedSizeText(0), "0 MB");
  EXPECT_EQ(whisperDownloadedSizeText(1'048'576'000), "1.0 GB");
  // The percentage is cut, not rounded, so 0.999 does not claim to be finished.
  EXPECT_EQ(whisperPercentText(0.999), "99%");
  EXPECT_EQ(whisperPercentText(1.0), "100%");
}

TEST(WhisperKitCard, ModelChoiceDownloadProgressReadyAndBack) {
  // Walks one host through the life of a model: choosing, downloading, ready, changing, failing
  // and unavailable. Each stage builds on the record left by the one before, so the order of the
  // steps matters.
  auto s = std::make_shared<S>();
  WhisperKitSettings w;
  w.selectedModel = WhisperModel::small;
  s->whisper = w;
  std::vector<WhisperModel> downloads;
  int deletes = 0, cancels = 0;
  TestHost host(WhisperKitCard<S>{s, [&](WhisperModel m) { downloads.push_back(m); }, [&] { ++deletes; },
                                  [&] { ++cancels; }, std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt});
  // seeded from the stored model; the button follows the picker at once
  EXPECT_EQ(host.get(byKind(NodeKind::Picker)).string(prop::selection), "small");
  EXPECT_EQ(host.findAll(byKind(NodeKind::PickerOption)).size(), 9u);
  EXPECT_TRUE(host.exists(byText("All languages \u00B7 Balanced \u2022 465 MB")));
  // Options are selected by the model's stored name, while the button shows the size of the option
  // now picked.
  host.select(byKind(NodeKind::Picker), "large-v3-turbo");
  EXPECT_TRUE(host.exists(byText("Download (1.5 GB)")));
  host.tap(byText("Download (1.5 GB)"));
  // The callback receives the picker's model, although the store still holds small.
  EXPECT_EQ(downloads, std::vector<WhisperModel>{WhisperModel::largeV3Turbo});
  EXPECT_EQ(s->writes, 0);  // the download itself is the host's
  EXPECT_FALSE(host.exists(byText("Ready")));

  // downloading names the stored model, not the picker's
  w.status = LocalModelStatus::downloading;
  // Half done, with 52,428,800 bytes so far, which must appear as "50%" and "50 MB". The two are
  // separate fields, and the card does not derive one from the other.
  w.downloadProgress = 0.5;
  w.downloadedBytes = 52'428'800;
  s->whisper = w;
  EXPECT_TRUE(host.exists(byText("Downloading small...")));
  EXPECT_EQ(host.get(byKind(NodeKind::Progress)).number(prop::value), 0.5);
  EXPECT_TRUE(host.exists(byText("50 MB")));
  EXPECT_TRUE(host.exists(byText("50%")));
  host.tap(byText("Cancel"));
  EXPECT_EQ(cancels, 1);

  w.status = LocalModelStatus::ready;
  w.isEnabled = true;
  s->whisper = w;
  EXPECT_TRUE(host.exists(byText("Ready")));
  EXPECT_TRUE(host.exists(byText("small \u2022 465 MB")));
  host.tap(byText("Delete"));
  EXPECT_EQ(deletes, 1);
  // The switch writes straight to the store. It is turned on again so that the model counts as in
  // use for the steps that follow.
  host.toggle(byKindAndText(NodeKind::Toggle, "Use for transcription"), false);
  EXPECT_FALSE(s->whisper.get().isEnabled);
  host.toggle(byKindAndText(NodeKind::Toggle, "Use for transcription"), true);
  // Change Model opens the choice on the card alone: the ready model stays stored and in use.
  const int writesBefore = s->writes;
  // From here the test compares the store's write count, to show that opening the choice is a
  // matter of the card's own state.
  host.tap(byText("Change Model"));
  EXPECT_EQ(s->writes, writesBefore);
  EXPECT_EQ(s->whisper.get().status, LocalModelStatus::ready);
  EXPECT_TRUE(host.exists(byKind(NodeKind::Picker)));
  EXPECT_EQ(host.get(byKind(NodeKind::Picker)).string(prop::selection), "small");
  EXPECT_FALSE(host.exists(byText("Download failed. Click Download to try again.")));
  // Backing out closes the choice without asking for a download, so the list still has its single
  // earlier entry.
  host.tap(byText("Keep small"));
  EXPECT_TRUE(host.exists(byText("Change Model")));
  EXPECT_EQ(downloads, std::vector<WhisperModel>{WhisperModel::largeV3Turbo});
  host.tap(byText("Change Model"));
  host.select(byKind(NodeKind::Picker), "base");
  host.tap(byText("Download (141 MB)"));
  EXPECT_EQ(downloads, (std::vector<WhisperModel>{WhisperModel::largeV3Turbo, WhisperModel::base}));
  EXPECT_TRUE(host.exists(byText("Change Model")));  // back to the model in use until the host follows the run
  // With the status at error the card returns to the choice, and with no reason supplied it shows
  // the general failure line.
  w.status = LocalModelStatus::error;
  s->whisper = w;
  EXPECT_TRUE(host.exists(byText("Download failed. Click Download to try again.")));
  EXPECT_TRUE(host.exists(byTextContaining("Download (")));

  w.status = LocalModelStatus::notAvailable;
  s->whisper = w;
  EXPECT_TRUE(host.exists(byText("This build has no Whisper engine")));
  // An unavailable engine leaves no button, even though the record still names a model and is
  // enabled.
  EXPECT_FALSE(host.exists(byKind(NodeKind::Button)));
}

// A failed download names its reason; the models on disk are listed with their sizes and
// each row's Delete names its model (the host asks before deleting).
TEST(WhisperKitCard, TheFailureReasonAndTheModelsOnDisk) {
  auto s = std::make_shared<S>();
  WhisperKitSettings w;
  w.selectedModel = WhisperModel::base;
  w.status = LocalModelStatus::error;
  s->whisper = w;
  std::vector<WhisperModel> deleted;
  // The fields are given by position. The three empty ones are the callbacks for download, delete
  // and cancel; after them come the missing engine reason, the failure reason, the models on disk
  // with their sizes, and the callback that deletes one of them.
  WhisperKitCard<S> card{s,
                         {},
                         {},
                         {},
                         std::nullopt,
                         std::string("The model cannot be saved: No space left on device. Free some space and download again."),
                         {{WhisperModel::tiny, 77'691'713}, {WhisperModel::base, 147'951'465}},
                         [&](WhisperModel m) { deleted.push_back(m); },
                         std::nullopt,
                         std::nullopt};
  TestHost host(card);
  EXPECT_TRUE(host.exists(byText("The model cannot be saved: No space left on device. Free some space and download again.")));
  EXPECT_FALSE(host.exists(byText("Download failed. Click Download to try again.")));
  // The size shown is that of the file: 77,691,713 bytes divided by 1,048,576 is about 74.1, so
  // "74 MB".
  EXPECT_EQ(host.textOf(host.get(byId("whisperCard.downloaded.tiny"))), "tiny 74 MB Delete");
  // Each row's button has an identifier ending in the model's name, which is how one Delete is
  // told from the next.
  host.tap(byId("whisperCard.delete.base"));
  EXPECT_EQ(deleted, std::vector<WhisperModel>{WhisperModel::base});
  // While a download runs the list steps aside for its progress.
  w.status = LocalModelStatus::downloading;
  s->whisper = w;
  EXPECT_FALSE(host.exists(byId("whisperCard.downloaded")));
}

// While another model is made ready the card follows the host's run and says the ready one
// stays in use; a failure names the model it was for and goes once another size is chosen; a
// model already on this computer is used, not downloaded again.
TEST(WhisperKitCard, AModelChangeKeepsTheReadyModelInView) {
  auto s = std::make_shared<S>();
  WhisperKitSettings w;
  w.selectedModel = WhisperModel::tiny;
  w.status = LocalModelStatus::ready;
  s->whisper = w;
  std::vector<WhisperModel> downloads;
  // The store goes on saying that tiny is ready, while the run for base reaches the card as a
  // separate value. This is what lets the card show both at once.
  WhisperKitCard<S> card{s, [&](WhisperModel m) { downloads.push_back(m); }, {}, {}, std::nullopt, std::nullopt,
                         {{WhisperModel::tiny, 77'691'713}, {WhisperModel::small, 487'601'967}}, {},
                         WhisperModelDownload{WhisperModel::base, 0.25, 37'000'000}, std::nullopt};
  {
    TestHost host(card);
    EXPECT_TRUE(host.exists(byText("Downloading base...")));
    EXPECT_TRUE(host.exists(byText("25%")));
    // The sentence names both models: the one in the store and the one in the running download.
    EXPECT_EQ(host.textOf(host.get(byId("whisperCard.stillInUse"))), "tiny stays in use until base is ready.");
    EXPECT_TRUE(host.exists(byText("Ready")));  // the header: tiny is still ready
  }
  // The run has ended in failure. The changed card gets a new host, and the reason now travels
  // with the model it belongs to.
  card.download = std::nullopt;
  card.failureReason = "The model is not published at 127.0.0.1 (HTTP 404)";
  card.failedModel = WhisperModel::base;
  TestHost host(card);
  EXPECT_EQ(host.textOf(host.get(byId("whisperCard.failure"))), "base: The model is not published at 127.0.0.1 (HTTP 404)");
  host.tap(byText("Change Model"));
  // Picking base, the model that failed, keeps the message in view; picking medium next removes
  // it.
  host.select(byKind(NodeKind::Picker), "base");
  EXPECT_TRUE(host.exists(byId("whisperCard.failure")));
  host.select(byKind(NodeKind::Picker), "medium");
  EXPECT_FALSE(host.exists(byId("whisperCard.failure")));
  // Small is in the list of models on disk, so its size gives way to "on this computer" and the
  // button offers use, not download.
  host.select(byKind(NodeKind::Picker), "small");
  EXPECT_FALSE(host.exists(byTextContaining("Download (")));
  EXPECT_TRUE(host.exists(byText("All languages \u00B7 Balanced \u2022 on this computer")));
  host.tap(byText("Use small"));
  // Using a model already on disk goes through the same callback as a download, so the host has to
  // tell the two cases apart.
  EXPECT_EQ(downloads, std::vector<WhisperModel>{WhisperModel::small});
}

TEST(ParakeetCard, SectionsByStatus) {
  // The name is what follows the last slash: nothing when the slash ends the text, and the whole
  // text when there is none.
  EXPECT_EQ(parakeetModelName("mlx-community/parakeet-tdt-0.6b-v3"), "parakeet-tdt-0.6b-v3");
  EXPECT_EQ(parakeetModelName("ends/"), "");
  EXPECT_EQ(parakeetModelName("plain"), "plain");

  auto s = std::make_shared<S>();
  int checks = 0, resets = 0, downloads = 0, files = 0, cancels = 0;
  // By position the callbacks are check, reset, download, choose a file and cancel. Each has its
  // own counter, so a button wired to the wrong one is noticed.
  ParakeetCard<S> card{s, [&] { ++checks; }, [&] { ++resets; }, [&] { ++downloads; }, [&] { ++files; }, [&] { ++cancels; },
                       std::nullopt, false};
  TestHost host(card);
  // The install section names the model file the engine runs and offers both ways to get it;
  // its Copy button puts the name on the clipboard.
  EXPECT_TRUE(host.exists(byText("parakeet-tdt-0.6b-v3-f16.bin")));
  std::vector<std::string> copied;
  // The environment's clipboard function is replaced by one that records the text and reports
  // success. The card is then rebuilt so that its button works with the replacement.
  host.runtime().environment().copyText = [&copied](const std::string& text) {
    copied.push_back(text);
    return true;
  };
  host.runtime().invalidate();
  host.pump();
  host.tap(byId("parakeet.copyFileName"));
  EXPECT_EQ(copied, std::vector<std::string>{"parakeet-tdt-0.6b-v3-f16.bin"});
  host.tap(byText("Check Installation"));
  host.tap(byText("Download Model"));
  host.tap(byText("Use a Model File..."));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(host.exists(byText("CPU")));  // where it runs, in every state
  EXPECT_FALSE(host.exists(byText("Ready")));

  // The status "downloading" also stands for an installation check: with no bytes, no progress and
  // no running download named by the host, the card says that it is checking.
  ParakeetMLXSettings p;
  p.status = LocalModelStatus::downloading;
  s->parakeet = p;
  EXPECT_TRUE(host.exists(byText("Checking installation...")));
  {
    // A download is one from its start, before its first bytes.
    card.downloadRuns = true;
    // The same record reads as a download at 0% once the host says that one is running, so the
    // flag and not the byte count decides here.
    TestHost downloading(card);
    EXPECT_FALSE(downloading.exists(byText("Checking installation...")));
    EXPECT_TRUE(downloading.exists(byText("Downloading Parakeet TDT v3...")));
    EXPECT_TRUE(downloading.exists(byText("0%")));
  }
  // Bytes arriving: the download's progress, which can be cancelled.
  p.downloadProgress = 0.42;
  // Five times 1,048,576 bytes, so the text is exactly "5 MB". Progress in the record is enough
  // for this card, whose flag for a running download is still false.
  p.downloadedBytes = 5 * 1'048'576;
  s->parakeet = p;
  EXPECT_TRUE(host.exists(byText("42%")));
  EXPECT_TRUE(host.exists(byText("5 MB")));
  host.tap(byText("Cancel"));
  EXPECT_EQ(cancels, 1);
  // Progress is cleared so that the states below are not shown with what the download left behind.
  p.downloadProgress = 0;
  p.downloadedBytes = 0;

  p.status = LocalModelStatus::ready;
  s->parakeet = p;
  EXPECT_TRUE(host.exists(byText("Ready")));
  EXPECT_TRUE(host.exists(byText("parakeet-tdt-0.6b-v3")));
  host.tap(byText("Re-check"));
  host.tap(byText("Reset"));
  // The second check comes from "Re-check", which shares its callback with "Check Installation".
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(resets, 1);
  host.toggle(byKindAndText(NodeKind::Toggle, "Use for transcription"), true);
  EXPECT_TRUE(s->parakeet.get().isEnabled);
  // a store that ignores writes: the switch shows the stored value again
  s->ignoreWrites = true;
  host.toggle(byKindAndText(NodeKind::Toggle, "Use for transcription"), false);
  // The switch takes its position from the store, not from the tap, so a refused write leaves it
  // on.
  EXPECT_TRUE(host.get(byKindAndText(NodeKind::Toggle, "Use for transcription")).flag(prop::isOn));
  s->ignoreWrites = false;

  // An error message that is empty and one that is absent are different: the general line appears
  // just for the absent one.
  p.status = LocalModelStatus::error;
  p.errorMessage = std::string("");
  s->parakeet = p;
  EXPECT_FALSE(host.exists(byText("Installation check failed")));  // an empty message is still the message
  p.errorMessage.reset();
  s->parakeet = p;
  EXPECT_TRUE(host.exists(byText("Installation check failed")));
  host.tap(byText("Retry"));
  // "Retry" runs the installation check again, the third in all, and is not a new download.
  EXPECT_EQ(checks, 3);
  // A missing or failed model can be had again from the error.
  host.tap(byText("Download Model"));
  EXPECT_EQ(downloads, 2);

  // Even when unavailable the card still says where the engine would run, but it offers no button.
  s->parakeet = ParakeetMLXSettings::notAvailable();
  EXPECT_TRUE(host.exists(byText("Not available on this computer")));
  EXPECT_TRUE(host.exists(byText("Requires a processor with the AVX2 and FMA instructions")));
  EXPECT_FALSE(host.exists(byKind(NodeKind::Button)));
  EXPECT_TRUE(host.exists(byText("CPU")));
  EXPECT_FALSE(host.exists(byText("Ready")));
}

// Steps through a missing server, an empty address, an address of blanks and a full one, with a
// counter for the configure callback.
TEST(SelfHostedLLMCard, ConfiguredOnlyWithAnAddress) {
  auto s = std::make_shared<S>();
  int configure = 0;
  TestHost host(SelfHostedLLMCard<S>{s, [&] { ++configure; }});
  EXPECT_TRUE(host.exists(byText("Not configured")));
  EXPECT_FALSE(host.exists(byText("Connected")));
  host.tap(byText("Configure Server"));
  EXPECT_EQ(configure, 1);

  // An empty address means not configured, and the default model is then left out although the
  // record has one.
  LocalProviderConfig c;
  c.baseURL = "";
  c.defaultModel = std::string("llama3");
  s->server = c;
  EXPECT_TRUE(host.exists(byText("Not configured")));
  EXPECT_FALSE(host.exists(byText("llama3")));

  // Three blanks are not empty, so they count as an address and are shown unchanged. The empty
  // model name, by contrast, removes the model row.
  c.baseURL = "   ";
  c.defaultModel = std::string("");
  c.lastCheckSucceeded = true;
  s->server = c;
  EXPECT_TRUE(host.exists(byText("Connected")));
  Node address = host.get(byText("   "));
  // A long address stays on one line and is shortened in the middle, which keeps its start and its
  // end readable.
  EXPECT_EQ(address.number(prop::lineLimit), 1);
  EXPECT_EQ(address.string(prop::truncation), "middle");
  EXPECT_FALSE(host.exists(byText("Model")));

  c.baseURL = "http://10.0.0.2:11434";
  c.defaultModel = std::string("llama3");
  s->server = c;
  EXPECT_TRUE(host.exists(byText("llama3")));
  host.tap(byText("Configure"));
  // Both "Configure Server" and the later "Configure" call the same callback.
  EXPECT_EQ(configure, 2);
}

// "Connected" means the connection test made when the server was saved succeeded: a server
// kept after a failed test, or saved before the outcome was kept, is configured but says it
// is not connected.
TEST(SelfHostedLLMCard, ConnectedOnlyWhenTheLastTestSucceeded) {
  auto s = std::make_shared<S>();
  TestHost host(SelfHostedLLMCard<S>{s, [] {}});
  // The outcome has three states, since a record may hold none at all.
  for (std::optional<bool> checked : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    SCOPED_TRACE(checked ? (*checked ? "succeeded" : "failed") : "never kept");
    LocalProviderConfig c;
    c.baseURL = "http://10.0.0.2:11434";
    c.lastCheckSucceeded = checked;
    s->server = c;
    // An absent outcome is treated like a failed one.
    const bool connected = checked.value_or(false);
    EXPECT_EQ(host.exists(byText("Connected")), connected);
    // Exactly one of the two texts may appear for each outcome, and the address is shown in all
    // three.
    EXPECT_EQ(host.exists(byText("Not connected")), !connected);
    EXPECT_EQ(host.exists(byId("selfHostedLLM.notConnected")), !connected);
    EXPECT_TRUE(host.exists(byText("http://10.0.0.2:11434")));
  }
}

}  // namespace
}  // namespace orvale
