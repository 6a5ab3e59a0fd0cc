// The import model on hand-offs written as `orvale-share` writes them: loading each kind, the
// transcription paths, extraction, the Power Mode run with its records and costs, and the
// clean-up.
#include "app/share/ShareImportViewModel.h"

#include "app/navigation/ShareHandOffInbox.h"
#include "app/share/ShareImportRecords.h"
#include "app/share/ShareImportTestSupport.h"
#include "core/knowledge/KnowledgeFixtures.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace SC = ShareContentConstants;
using ImportStateKind = ShareImportState::Kind;
using testing::ShareImportHome;
using testing::ScriptedTranscriber;

// Builds the mode these tests process with. Its instruction matters as well as its name: the
// transcription test expects "Summarise it" to reach the service as the hint, and the name comes
// back in the saved record.
PowerMode sharePowerMode(std::string name = "Summarise", std::string instruction = "Summarise it") {
  PowerMode mode = PowerMode::make(std::move(name), std::move(instruction));
  mode.outputActions = {OutputAction::clipboard(1, false), OutputAction::insertAtCursor(2, false)};
  // One action stays enabled and one is switched off, so a preselection that ignored the switch
  // would yield two ids where the compression test expects the first action's id alone.
  mode.outputActions[1].isEnabled = false;
  return mode;
}

// A minimal PDF: one page with the title "Quarterly notes" and no text layer.
const std::string kScannedPDF =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n4 0 obj << /Title (Quarterly notes) >> endobj\n"
    "trailer << /Root 1 0 R /Info 4 0 R >>\n%%EOF\n";

// The app-group container moved aside and a link to another folder put in its place.
void shareLinkTheContainer(ShareImportHome& h) {
  // The content stays readable through the link, so a loader that simply followed paths would find
  // the file and succeed. The cases that use this expect a container error instead, which shows
  // that the link itself is noticed.
  const fs::path container = h.paths().home() / std::string(Constants::appGroupIdentifier);
  const fs::path elsewhere = h.settingsHome.home.path() / "elsewhere";
  // The rename has to come first: the link takes the container's own path, and creating it fails
  // while a directory still stands there.
  fs::rename(container, elsewhere);
  fs::create_directory_symlink(elsewhere, container);
}

// Runs a table of hand-offs through loading alone. Nothing is started here, because `make` loads
// at once, so the state is already final when the model is returned. Each row plants its keys and
// files, names the kind given in the URL and lists the state expected from it.
TEST(ShareImportViewModel, EachLoaderFindsOnlyItsOwnHandOffOrSaysWhatIsMissing) {
  struct Case {
    std::string name;
    std::optional<SharedContentType> urlType;
    std::function<void(ShareImportHome&)> plant;
    ShareImportState state;
    // Compared when it is not empty; a row that leaves it empty says nothing about the name.
    std::string fileName;
    std::optional<std::string> preview;
  };
  // The two sides of the preview limit: 200 characters are shown whole, while 201 are cut to the
  // first 200 with "..." added. Different letters keep the two expectations from being mistaken
  // for each other.
  const std::string text200(200, 'a'), text201(201, 'b');
  const std::vector<Case> cases{
      {"audio", SharedContentType::audio,
       [](ShareImportHome& h) {
         h.handOff("audio", std::string(SC::originalFilenameKey), "Voice memo.m4a");
         // The argument counts samples at 16,000 a second, so this is three seconds of audio.
         h.sharedWAV(16000 * 3);
       },
       ShareImportState::of(ImportStateKind::ready), "Voice memo.m4a", std::nullopt},
      {"audio without its name", SharedContentType::audio,
       [](ShareImportHome& h) {
         h.handOff("audio");
         h.sharedWAV(1600);
       },
       ShareImportState::of(ImportStateKind::ready), "", std::nullopt},
      {"<id>x.m4a is another file", SharedContentType::audio,
       [](ShareImportHome& h) {
         // The name starts with the id and has a fitting extension, so a prefix match would accept
         // it. The stem has to equal the id exactly.
         h.handOff("audio");
         h.writeShared(h.id + "x.m4a", "x");
       },
       ShareImportState::error("Audio file not found"), "", std::nullopt},
      {"a link named <id>.m4a", SharedContentType::audio,
       [](ShareImportHome& h) {
         h.handOff("audio");
         // The link's name is exactly the expected one, so the name check cannot be what refuses
         // it; it is refused because it is not a regular file.
         fs::create_symlink(h.settingsHome.home.path() / "elsewhere.m4a", h.sharedFolder() / (h.id + ".m4a"));
       },
       ShareImportState::error("Audio file not found"), "", std::nullopt},
      {"another id's file", SharedContentType::audio,
       [](ShareImportHome& h) {
         h.handOff("audio");
         h.writeShared(platform::UUID::random().uuidString() + ".m4a", "x");
       },
       ShareImportState::error("Audio file not found"), "", std::nullopt},
      {"no shared folder", SharedContentType::image, [](ShareImportHome& h) { h.handOff("image"); },
       ShareImportState::error("Cannot read shared content directory"), "", std::nullopt},
      {"no image of the id", SharedContentType::image,
       [](ShareImportHome& h) {
         h.handOff("image");
         // Called for its side effect: the folder now exists but is empty. That is the whole
         // difference from the case before it, where the folder cannot be read, and it moves the
         // error on to the missing image.
         h.sharedFolder();
       },
       ShareImportState::error("Image file not found"), "", std::nullopt},
      {"no PDF of the id", SharedContentType::pdf,
       [](ShareImportHome& h) {
         h.handOff("pdf");
         // The content is a valid PDF, so the refusal can come from the name alone.
         h.writeShared(h.id + "x.pdf", kScannedPDF);
       },
       ShareImportState::error("PDF file not found"), "", std::nullopt},
      // A container replaced by a link is never read through, by the file loaders nor the text's.
      {"a linked container, image", SharedContentType::image,
       [](ShareImportHome& h) {
         h.handOff("image");
         h.writeShared(h.id + ".png", "png");
         // The swap comes last because the keys and the picture must first be written into the
         // real container; afterwards they are reachable just through the link.
         shareLinkTheContainer(h);
       },
       ShareImportState::error("Cannot access App Group container"), "", std::nullopt},
      {"a linked container, long text", SharedContentType::text,
       [](ShareImportHome& h) {
         h.handOff("text");
         h.writeShared(h.id + ".txt", "long text");
         shareLinkTheContainer(h);
       },
       ShareImportState::error("Cannot access App Group container"), "", std::nullopt},
      {"the kind key overrides the URL's", SharedContentType::audio,
       [](ShareImportHome& h) {
         // The URL says audio while the key says PDF, and the outcome is that of the PDF loader: a
         // page count as the preview, and the document's own title in place of the handed-over
         // name "scan.pdf".
         h.handOff("pdf", std::string(SC::originalFilenameKey), "scan.pdf");
         h.writeShared(h.id + ".pdf", kScannedPDF);
       },
       ShareImportState::of(ImportStateKind::ready), "Quarterly notes", std::string("1 page")},
      {"inline text of 200 characters", SharedContentType::text,
       [text200](ShareImportHome& h) { h.handOff("text", std::string(SC::textContentKey), text200); },
       ShareImportState::of(ImportStateKind::ready), "Shared Text", text200},
      {"inline text of 201 characters", SharedContentType::text,
       [text201](ShareImportHome& h) { h.handOff("text", std::string(SC::textContentKey), text201); },
       ShareImportState::of(ImportStateKind::ready), "Shared Text", std::string(200, 'b') + "..."},
      {"long text in <id>.txt", SharedContentType::text,
       [](ShareImportHome& h) {
         // No text key is written, so the loader falls back to the file named after the id. With
         // neither of them present, the error of opening that file is what the user sees, as the
         // next case shows.
         h.handOff("text");
         h.writeShared(h.id + ".txt", "from the file");
       },
       ShareImportState::of(ImportStateKind::ready), "Shared Text", std::string("from the file")},
      {"no text anywhere", SharedContentType::text, [](ShareImportHome& h) { h.handOff("text", std::string(SC::textContentKey), ""); },
       ShareImportState::error("Failed to load text: No such file or directory"), "", std::nullopt},
      {"a web page", SharedContentType::url,
       [](ShareImportHome& h) { h.handOff("url", std::string(SC::sourceURLKey), "https://example.com/a?b=1"); },
       ShareImportState::of(ImportStateKind::ready), "example.com", std::string("https://example.com/a?b=1")},
      {"an address without a host", SharedContentType::url,
       [](ShareImportHome& h) { h.handOff("url", std::string(SC::sourceURLKey), "mailto:someone"); },
       ShareImportState::of(ImportStateKind::ready), "mailto:someone", std::string("mailto:someone")},
      {"not an address", SharedContentType::url,
       [](ShareImportHome& h) { h.handOff("url", std::string(SC::sourceURLKey), "not a url"); },
       ShareImportState::error("URL not found"), "", std::nullopt},
      // The keys belong to another hand-off: none of them is this import's.
      {"another hand-off's keys", SharedContentType::url,
       [](ShareImportHome& h) {
         h.handOff("url", std::string(SC::sourceURLKey), "https://example.com");
         // Replaces the pending id after the hand-off is written, leaving a valid address under
         // the source key. The loader must treat that address as absent, since the id it belongs
         // to is no longer this import's.
         h.suite().set(platform::UUID::random().uuidString(), std::string(SC::pendingShareKey));
       },
       ShareImportState::error("URL not found"), "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareImportHome h;
    // Planting must come before `make`: the constructor path reads the keys and the folder
    // immediately, and content added later would not be seen.
    c.plant(h);
    auto model = h.make(c.urlType);
    EXPECT_EQ(model->state.get().kind, c.state.kind);
    EXPECT_EQ(model->state.get().message, c.state.message);
    // A failed load is judged by its message alone; name and preview have expected values in the
    // rows that become ready.
    if (c.state.isError()) continue;
    if (!c.fileName.empty()) EXPECT_EQ(model->contentFileName.get(), c.fileName);
    EXPECT_EQ(model->contentPreview.get(), c.preview);
  }
}

TEST(ShareImportViewModel, AudioIsReadyOnceItsLengthIsKnownAndUnreadableAudioHasNone) {
  ShareImportHome h;
  h.handOff("audio");
  // 16,000 × 75 + 14,400 samples is 1,214,400, and divided by 16,000 that gives 75.9 seconds. The
  // fraction is chosen to tell cutting from rounding: the formatted length is 1:15, where rounding
  // would give 1:16.
  h.sharedWAV(16000 * 75 + 14400);  // 75.9 s
  auto model = h.make(SharedContentType::audio);
  EXPECT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready));
  EXPECT_NEAR(model->audioDuration.get(), 75.9, 1e-6);
  EXPECT_EQ(model->formattedDuration(), "1:15");

  ShareImportHome broken;
  broken.handOff("audio");
  // Audio whose length cannot be read does not block the import. The model still becomes ready,
  // with the length left at 0, so a caller cannot take readiness as proof that the length is
  // known.
  broken.writeShared(broken.id + ".m4a", "not audio at all");
  auto unreadable = broken.make(SharedContentType::audio);
  EXPECT_EQ(unreadable->state.get(), ShareImportState::of(ImportStateKind::ready));
  EXPECT_EQ(unreadable->audioDuration.get(), 0);
  EXPECT_EQ(unreadable->formattedDuration(), "0:00");
}

TEST(ShareImportViewModel, ListsTheModesThatTakeTheKindOrEveryActiveOne) {
  ShareImportHome h;
  h.handOff("text", std::string(SC::textContentKey), "hello");
  PowerMode takesText = sharePowerMode("Takes text"), other = sharePowerMode("Other"), archived = sharePowerMode("Archived");
  takesText.inputActions = {InputAction::make(platform::UUID::random(), shareImportAction(SharedContentType::text), true, false)};
  archived.isArchived = true;
  // The archived mode accepts text too, so it would be listed if the kind were checked without
  // also checking that the mode is active.
  archived.inputActions = takesText.inputActions;
  h.settings->powerModes = std::vector<PowerMode>{other, takesText, archived};
  auto model = h.make(SharedContentType::text);
  // Asks the model afresh on each call. The settings are changed after the model is made, so the
  // second expectation also shows that the list is worked out from the current settings and not
  // kept from loading.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& m : model->availablePowerModes()) out.push_back(m.name);
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"Takes text"});
  // The mode that is left over and takes text is archived. It counts neither as a match nor in the
  // fallback, so the list falls back to "Other" instead of offering the archived mode.
  h.settings->powerModes = std::vector<PowerMode>{other, archived};
  EXPECT_EQ(names(), std::vector<std::string>{"Other"});  // none takes it: every active mode
}

SpeakerSegment shareSegment(std::string speaker, std::string text) {
  SpeakerSegment s;
  s.speaker = std::move(speaker);
  s.text = std::move(text);
  return s;
}

TEST(ShareImportViewModel, DiarizedSegmentsGetOneLabelPerTurn) {
  const auto S = shareSegment;
  // Consecutive segments of one speaker are joined under one label, each text followed by a space.
  // That is why a space remains before each line break, while the leading break and the last space
  // are trimmed away.
  EXPECT_EQ(ShareImportViewModel::formatDiarizedTranscript({S("A", "Hello"), S("A", "there"), S("B", "Hi")}),
            "**Speaker A:** Hello there \n**Speaker B:** Hi");
  // A speaker who returns after someone else gets a new label: turns are grouped by adjacency, not
  // gathered per speaker.
  EXPECT_EQ(ShareImportViewModel::formatDiarizedTranscript({S("A", "One"), S("B", "Two"), S("A", "Three")}),
            "**Speaker A:** One \n**Speaker B:** Two \n**Speaker A:** Three");
  EXPECT_EQ(ShareImportViewModel::formatDiarizedTranscript({}), "");
}

// The transcription paths on audio of exact sizes and lengths, with a scripted service.
struct ShareImportTranscription : ::testing::Test {
  ShareImportHome h;
  // Three separate services, so a test can tell from the recorded calls which provider was
  // actually used.
  std::shared_ptr<ScriptedTranscriber> openAI = std::make_shared<ScriptedTranscriber>(AIProvider::openAI);
  std::shared_ptr<ScriptedTranscriber> google = std::make_shared<ScriptedTranscriber>(AIProvider::google);
  std::shared_ptr<ScriptedTranscriber> assembly = std::make_shared<ScriptedTranscriber>(AIProvider::assemblyAI);

  void SetUp() override {
    // The selected service answers when the mode has no override; the map answers for a provider
    // the mode names. The audio itself is left to each test, because its size and length are what
    // the paths depend on.
    h.providers->selected = openAI;
    h.providers->overrides = {{AIProvider::google, google}, {AIProvider::assemblyAI, assembly}};
    h.handOff("audio");
  }
  // Takes one import from loading to the end of its transcription. The shared audio must be
  // written before the call, since the model loads when made, and the mode must be set before the
  // start because it carries the provider override and the hint.
  std::shared_ptr<ShareImportViewModel> transcribe(std::optional<AIProvider> override = std::nullopt) {
    auto model = h.make(SharedContentType::audio);
    PowerMode mode = sharePowerMode();
    if (override) mode.transcriptionProviderOverride = ProviderSelection{ProviderType::cloud(*override), std::nullopt};
    model->selectedPowerMode = mode;
    model->startProcessing();
    h.settle(*model);
    return model;
  }
};

TEST_F(ShareImportTranscription, AFileOfExactlyFiveMebibytesIsCompressedAndSentInOnePiece) {
  // A WAV file here is a 44-byte header plus two bytes per sample, so this count lands on the
  // limit exactly. For a limit of 5,242,880 bytes it gives 2,621,418 samples, and 2 × 2,621,418 +
  // 44 is 5,242,880 again.
  const auto shared = h.sharedWAV((AudioUtils::sizeLimitBytes - 44) / 2);
  // Guards the setup: if the helper's header or sample width changed, the file would miss the
  // boundary and the test would quietly check something else.
  ASSERT_EQ(fs::file_size(shared), static_cast<std::uintmax_t>(AudioUtils::sizeLimitBytes));
  auto model = transcribe();
  ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::selectOutput)) << model->state.get().message;
  ASSERT_EQ(openAI->calls.size(), 1u);
  EXPECT_EQ(openAI->calls[0].extension, ".m4a");  // the compressed copy
  EXPECT_LT(openAI->calls[0].bytes, static_cast<std::uintmax_t>(AudioUtils::sizeLimitBytes));
  EXPECT_EQ(openAI->calls[0].hint, std::optional<std::string>("Summarise it"));
  EXPECT_EQ(model->extractedText.get(), "part 1");
  EXPECT_EQ(model->transcriptionPhase.get(), TranscriptionPhase::of(TranscriptionPhase::Kind::complete));
  // The source has to survive the transcription, since it belongs to the hand-off and is removed
  // when the screen is left. The temporary copy, in contrast, goes as soon as the work ends.
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(h.temporaryIsEmpty()) << "the compressed copy is removed";
  // The enabled output actions are preselected; the record is the transcript's.
  EXPECT_EQ(model->selectedOutputActions.get(), std::set<platform::UUID>{model->selectedPowerMode.get()->outputActions[0].id});
  ASSERT_EQ(h.records.transcriptionHistory().size(), 1u);
  // The suffix marks a record written before the Power Mode run. The later tests rely on it to
  // tell this record from the one that replaces it.
  EXPECT_EQ(h.records.transcriptionHistory()[0].powerModeName, std::optional<std::string>("Summarise (Transcription Only)"));
}

TEST_F(ShareImportTranscription, GoogleAudioOfFiftyFiveSecondsIsOnePieceAndLongerIsSplit) {
  // Exactly `kGoogleChunkSeconds`: the limit is inclusive, so 55 seconds still goes out as one
  // piece.
  const auto shared = h.sharedWAV(16000 * 55);
  auto once = transcribe(AIProvider::google);
  ASSERT_EQ(once->state.get(), ShareImportState::of(ImportStateKind::selectOutput)) << once->state.get().message;
  ASSERT_EQ(google->calls.size(), 1u);
  EXPECT_EQ(google->calls[0].extension, ".wav");
  EXPECT_NE(google->calls[0].file, shared);  // the WAV copy, never compressed
  EXPECT_EQ(once->totalChunks.get(), 1);
  EXPECT_TRUE(h.temporaryIsEmpty());

  fs::remove(shared);
  // Forgets the first run's call, so that the count of two below belongs to the split run alone.
  // The keys need no rewriting, because the first model was never told to leave.
  google->calls.clear();
  // 1,600 samples are a tenth of a second, the small excess that turns one piece into two. The
  // texts of the pieces are then joined in order with a space.
  h.sharedWAV(16000 * 55 + 1600);  // 55.1 s
  auto split = transcribe(AIProvider::google);
  ASSERT_EQ(split->state.get(), ShareImportState::of(ImportStateKind::selectOutput)) << split->state.get().message;
  EXPECT_EQ(google->calls.size(), 2u);
  EXPECT_EQ(split->totalChunks.get(), 2);
  EXPECT_EQ(split->extractedText.get(), "part 1 part 2");
  EXPECT_TRUE(h.temporaryIsEmpty()) << "the chunks are removed";
}

TEST_F(ShareImportTranscription, AssemblyAIWithSpeakersOnLabelsTheTurns) {
  h.sharedWAV(16000 * 2);
  // Written out instead of using `transcribe`, because the speaker settings have to be changed
  // between making the model and starting it.
  auto model = h.make(SharedContentType::audio);
  PowerMode mode = sharePowerMode();
  mode.transcriptionProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::assemblyAI), std::nullopt};
  model->selectedPowerMode = mode;
  EXPECT_TRUE(model->supportsDiarization());
  model->enableDiarization = true;
  model->expectedSpeakerCount = 2;
  // The plain text differs from the segments on purpose: seeing the labelled turns in the result
  // proves that they were built from the segments and that this field was passed over.
  assembly->diarized.text = "plain";
  assembly->diarized.diarization = DiarizedTranscript({shareSegment("A", "Hello"), shareSegment("B", "Hi")});
  model->startProcessing();
  h.settle(*model);
  ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::selectOutput)) << model->state.get().message;
  EXPECT_EQ(model->extractedText.get(), "**Speaker A:** Hello \n**Speaker B:** Hi");
  EXPECT_EQ(assembly->speakerCounts, std::vector<std::optional<int>>{2});
}

TEST_F(ShareImportTranscription, TheThirdOfFiveChunksFailingLeavesNoRecordAndNoTemporaryFile) {
  // 240 / 55 is about 4.4, which rounds up to five pieces.
  h.sharedWAV(16000 * 240);  // five pieces of at most 55 s
  google->failAt = 3;
  auto model = transcribe(AIProvider::google);
  EXPECT_EQ(model->state.get(), ShareImportState::error("Transcription failed: Network error: the service is unreachable"));
  EXPECT_EQ(model->totalChunks.get(), 5);
  // The chunk counter starts at one and stays at the piece that failed, while the total stays at
  // five. The two remaining pieces are not sent, and the two texts already received are not saved
  // as a partial transcript.
  EXPECT_EQ(model->currentChunk.get(), 3);
  EXPECT_EQ(google->calls.size(), 3u);
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(h.temporaryIsEmpty());
}

TEST(ShareImportViewModelExtraction, EachKindPutsItsTextOrItsErrorForward) {
  struct Case {
    std::string name;
    std::function<void(ShareImportHome&)> plant;
    SharedContentType type;
    ShareImportState state;
    std::string text, fileName;
  };
  const std::vector<Case> cases{
      {"recognised image text",
       [](ShareImportHome& h) {
         h.handOff("image");
         // The picture's bytes are not a real image, and that does no harm: loading still reaches
         // ready, and the scripted recogniser ignores the path it is given.
         h.writeShared(h.id + ".png", "png");
         h.recognizeText = [](fs::path) -> boost::asio::awaitable<std::string> { co_return "Invoice 42"; };
       },
       SharedContentType::image, ShareImportState::of(ImportStateKind::selectOutput), "Invoice 42", ""},
      {"an image without text",
       [](ShareImportHome& h) {
         h.handOff("image");
         h.writeShared(h.id + ".png", "png");
         h.recognizeText = [](fs::path) -> boost::asio::awaitable<std::string> { co_return ""; };
       },
       SharedContentType::image, ShareImportState::error("No text found in image"), "", ""},
      {"a titled page",
       [](ShareImportHome& h) {
         h.handOff("url", std::string(SC::sourceURLKey), "https://example.com/post");
         // The fetched title replaces the host as the displayed name. The empty page in the next
         // case has no title, so "example.com" from loading stays in place.
         h.fetchURL = [](std::string) -> boost::asio::awaitable<URLFetchResult> { co_return URLFetchResult{"Body", "A post"}; };
       },
       SharedContentType::url, ShareImportState::of(ImportStateKind::selectOutput), "Body", "A post"},
      {"an empty page",
       [](ShareImportHome& h) {
         h.handOff("url", std::string(SC::sourceURLKey), "https://example.com/empty");
         h.fetchURL = [](std::string) -> boost::asio::awaitable<URLFetchResult> { co_return URLFetchResult{"", std::nullopt}; };
       },
       SharedContentType::url, ShareImportState::error("No content found at URL"), "", "example.com"},
      {"a scheme the fetcher refuses", [](ShareImportHome& h) { h.handOff("url", std::string(SC::sourceURLKey), "file:///etc/passwd"); },
       SharedContentType::url, ShareImportState::error("Failed to fetch URL: Invalid URL"), "", ""},
      {"a scanned PDF",
       [](ShareImportHome& h) {
         h.handOff("pdf");
         // This document loads as ready, since its pages can be counted; the missing text is found
         // out when extraction runs.
         h.writeShared(h.id + ".pdf", kScannedPDF);
       },
       SharedContentType::pdf, ShareImportState::error("PDF extraction failed: PDF contains no extractable text"), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareImportHome h;
    c.plant(h);
    auto model = h.make(c.type);
    // Separates the two stages. Every row must load successfully, even the address whose scheme
    // the fetcher later refuses, so an error seen further down comes from processing and not from
    // loading.
    ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready)) << model->state.get().message;
    model->selectedPowerMode = sharePowerMode();
    model->startProcessing();
    h.settle(*model);
    EXPECT_EQ(model->state.get(), c.state) << model->state.get().message;
    EXPECT_EQ(model->extractedText.get(), c.text);
    if (!c.fileName.empty()) EXPECT_EQ(model->contentFileName.get(), c.fileName);
    EXPECT_TRUE(h.records.transcriptionHistory().empty()) << "extraction writes no record";
  }
}

// The Power Mode run after a transcription, scripted: its record replaces the transcript's
// only once it is stored.
struct ShareImportRun : ShareImportTranscription {
  std::shared_ptr<ShareImportViewModel> transcribed() {
    h.sharedWAV(16000 * 2);
    auto model = transcribe();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::selectOutput));
    return model;
  }
  // Needs a model that already has its text, normally from `transcribed`. The scripted outcome
  // must be set on `h.run` beforehand.
  void runPowerMode(ShareImportViewModel& model) {
    model.startPowerModeRun();
    h.settle(model);
  }
};

TEST_F(ShareImportRun, ASuccessfulRunLeavesOneRecordWithTheModesName) {
  // What the model logs goes to the home's shared log file, as the app's writer writes it.
  const fs::path container = h.paths().appGroupContainer(Constants::appGroupIdentifier);
  SharedLogManager sharedLog([container] { return std::optional<fs::path>(container); }, h.settingsHome.clock,
                             h.io.get_executor(), [] { return false; });
  // Has to be in place before the transcription starts: the line about the saved transcript is
  // logged during that step and is looked for in the file at the end.
  h.settingsHome.log.hook = [&](const testing::LogLine& line) {
    boost::asio::co_spawn(h.io, sharedLog.log(line.message, line.category, line.level), boost::asio::detached);
  };
  auto model = transcribed();
  PowerModeResult result = PowerModeResult::sample();
  // 400 characters are priced as 100 input and 150 output tokens, which the cost breakdown is
  // checked against below.
  result.markdownOutput = std::string(400, 'r');
  h.run->result = result;
  runPowerMode(*model);
  EXPECT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::complete));
  EXPECT_EQ(h.run->input, "part 1");
  const auto history = h.records.transcriptionHistory();
  // Two records were written in all, but the transcript's is deleted after the new one is stored.
  // Its text is not lost, since the remaining record carries it as the raw text.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].powerModeName, std::optional<std::string>("Summarise"));
  EXPECT_EQ(history[0].rawTranscribedText, std::optional<std::string>("part 1"));
  EXPECT_EQ(history[0].text, result.markdownOutput);
  ASSERT_TRUE(history[0].costBreakdown);
  EXPECT_EQ(history[0].costBreakdown->inputTokens, 100);
  EXPECT_EQ(history[0].costBreakdown->outputTokens, 150);

  // The hook refers to the log object and container of this test body, while the home belongs to
  // the fixture and outlives them. Clearing it here keeps later lines from reaching an object that
  // is gone.
  h.settingsHome.log.hook = nullptr;
  for (int i = 0; i < 20; ++i) {
    // Log writes are spawned without being awaited, so the loop must run on for them to reach the
    // file. `run_for` leaves the context stopped once it runs out of work, and without the restart
    // the following rounds would do nothing.
    h.io.restart();
    h.io.run_for(std::chrono::milliseconds(5));
  }
  char cost[32];
  std::snprintf(cost, sizeof cost, "%.4f", *history[0].estimatedCost);
  std::ifstream file(container / std::string(SharedLogManager::logFileName));
  ASSERT_TRUE(file) << "no shared log file";
  std::vector<LogEntry> entries;
  for (std::string line; std::getline(file, line);) {
    auto entry = LogEntry::decodeLine(line);
    ASSERT_TRUE(entry) << line;
    if (entry->category == ShareImportViewModel::kLogCategory) entries.push_back(*entry);
  }
  // Matches the start and the end of a message so that the record's id, which differs from run to
  // run, can stand between them.
  const auto has = [&](const std::string& prefix, const std::string& suffix) {
    return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& e) {
      return e.level == LogEntry::LogLevel::info && e.message.starts_with(prefix) && e.message.ends_with(suffix);
    });
  };
  EXPECT_TRUE(h.settingsHome.log.contains("Power Mode result saved to history (cost: $" + std::string(cost) + ")"));
  EXPECT_TRUE(has("Power Mode result saved to history (cost: $" + std::string(cost) + ")", ""));
  EXPECT_TRUE(has("Raw transcription saved to history (id: ", ")"));
}

// The run gets the context the screen shows: none while none is chosen, whatever context is
// active elsewhere, and the chosen one otherwise; the record says the same.
TEST(ShareImportViewModelContext, TheRunHasTheContextTheScreenShowsNeverTheActiveOne) {
  ConversationContext active;
  active.id = platform::UUID::random();
  active.name = "Team Notes";
  ConversationContext chosen;
  chosen.id = platform::UUID::random();
  chosen.name = "Personal";
  struct Case {
    const char* name;
    std::optional<platform::UUID> selected;
    std::optional<platform::UUID> expected;
  };
  // The last row selects an id that no stored context has. The run then gets no context at all:
  // neither the stale id nor the active one is put in its place.
  const std::vector<Case> cases{{"no context selected", std::nullopt, std::nullopt},
                                {"a chosen context", chosen.id, chosen.id},
                                {"a context removed since", platform::UUID::random(), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareImportHome h;
    h.settings->contexts = std::vector<ConversationContext>{active, chosen};
    // An active context is set in every row, so a fallback to it would show up both in the
    // contexts given to the run and in the record.
    h.settings->activeContextId = active.id;
    h.handOff("url", std::string(ShareContentConstants::sourceURLKey), "https://example.com/post");
    h.fetchURL = [](std::string) -> boost::asio::awaitable<URLFetchResult> { co_return URLFetchResult{"Body", "A post"}; };
    h.run->result = PowerModeResult::sample();
    auto model = h.make(SharedContentType::url);
    model->selectedPowerMode = sharePowerMode();
    model->selectedContextId = c.selected;
    model->startProcessing();
    h.settle(*model);
    ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::selectOutput)) << model->state.get().message;
    model->startPowerModeRun();
    h.settle(*model);
    EXPECT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::complete));
    EXPECT_EQ(h.run->contexts, std::vector<std::optional<platform::UUID>>{c.expected});
    const auto history = h.records.transcriptionHistory();
    // Fetching a page writes no transcript record, so the one entry here is the Power Mode record
    // itself.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].contextId, c.expected);
  }
}

TEST_F(ShareImportRun, AFailedRunOrAFailedSaveKeepsTheTranscriptRecord) {
  {
    auto model = transcribed();
    h.run->error = "The language model is unreachable";
    runPowerMode(*model);
    // The run's own message becomes the error text unchanged, with no prefix such as the
    // transcription errors have.
    EXPECT_EQ(model->state.get(), ShareImportState::error("The language model is unreachable"));
    ASSERT_EQ(h.records.transcriptionHistory().size(), 1u);
    EXPECT_EQ(h.records.transcriptionHistory()[0].powerModeName, std::optional<std::string>("Summarise (Transcription Only)"));
  }
  // Brings the home back to a fresh start for the second half: no records, no audio and no
  // scripted error. The keys written in `SetUp` are still there, so `transcribed` can load again
  // once it has written new audio.
  h.records.clearHistory();
  fs::remove_all(h.sharedFolder());
  h.run->error.reset();
  h.run->result = PowerModeResult::sample();
  auto model = transcribed();
  // Set after the transcription, so that the transcript record is stored and just the Power Mode
  // record fails. The run still ends as complete, because the user has the result even though the
  // history does not.
  h.records.failSaves = true;
  runPowerMode(*model);
  EXPECT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::complete));
  ASSERT_EQ(h.records.transcriptionHistory().size(), 1u) << "the transcript is not deleted for a record that was not stored";
  EXPECT_EQ(h.records.transcriptionHistory()[0].id, *model->rawTranscriptionRecordId());

  // Neither a result nor an error is scripted now, which the model must report by itself. Saving
  // still fails at this point, so this transcription also shows that an unsaved transcript does
  // not stop the import from reaching output choice.
  h.run->result.reset();
  auto empty = transcribed();
  runPowerMode(*empty);
  EXPECT_EQ(empty->state.get(), ShareImportState::error("Processing failed - no result returned"));
}

TEST(ShareImportRecords, PricesTokensFromTheTextAndTheLanguageModelFromTheCatalogueOrTheFixedTable) {
  testing::CatalogueHome catalogue;
  // The model "half" has an input price but no output price, for the row that checks an incomplete
  // entry.
  catalogue.load(R"({"openai":{"displayName":"OpenAI","status":"operational","pricing":{
      "priced":{"inputPerMToken":1.0,"outputPerMToken":2.0},"half":{"inputPerMToken":1.0}}}})");
  struct Case {
    std::string name;
    std::size_t characters;
    std::optional<ProviderSelection> override;
    AIProvider formatting;
    std::int64_t input, output;
    double cost;
  };
  const auto cloud = [](AIProvider p, std::optional<std::string> model) { return ProviderSelection{ProviderType::cloud(p), model}; };
  // The first row costs 50 × 1.0 + 75 × 2.0 = 200 millionths of a dollar, the second 100 + 300 =
  // 400. A quarter of 100 characters would be 25, yet 50 input tokens are expected, so short texts
  // do not scale down in proportion. An unlisted model takes the fixed rates of its provider. With
  // one price missing the cost is 0, not the 100 millionths of the input alone.
  const std::vector<Case> cases{
      {"100 characters", 100, cloud(AIProvider::openAI, "priced"), AIProvider::openAI, 50, 75, 50 * 1.0 / 1e6 + 75 * 2.0 / 1e6},
      {"400 characters", 400, cloud(AIProvider::openAI, "priced"), AIProvider::openAI, 100, 150, 100 * 1.0 / 1e6 + 150 * 2.0 / 1e6},
      {"Anthropic, model not in the catalogue", 400, cloud(AIProvider::anthropic, "unlisted"), AIProvider::openAI, 100, 150,
       100 * 0.8 / 1e6 + 150 * 4.0 / 1e6},
      {"a missing output price", 400, cloud(AIProvider::openAI, "half"), AIProvider::openAI, 100, 150, 0},
      {"a local override uses the formatting provider", 400,
       ProviderSelection{ProviderType::local(LocalModelType::ollama), std::string("llama")}, AIProvider::google, 100, 150,
       100 * 0.075 / 1e6 + 150 * 0.3 / 1e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareImportRecordInput in;
    in.powerMode = sharePowerMode();
    in.powerMode.providerOverride = c.override;
    in.extractedText = "transcript";
    in.selectedFormattingProvider = c.formatting;
    PowerModeResult result = PowerModeResult::sample();
    result.markdownOutput = std::string(c.characters, 'x');
    const auto record = ShareImportRecords::powerModeResult(in, result, *catalogue.manager);
    ASSERT_TRUE(record.costBreakdown);
    EXPECT_EQ(record.costBreakdown->inputTokens, c.input);
    EXPECT_EQ(record.costBreakdown->outputTokens, c.output);
    // The costs are around 0.0001, so the tolerance has to be far smaller than usual for a wrong
    // rate to be noticed.
    EXPECT_NEAR(record.costBreakdown->formattingCost, c.cost, 1e-12);
    EXPECT_EQ(record.costBreakdown->wordCount, 1);
  }
}

TEST(ShareImportViewModelCleanup, RemovesEveryFileOfTheIdAndTheKeysOnlyWhileTheHandOffIsItsOwn) {
  ShareImportHome h;
  h.handOff("text");
  h.writeShared(h.id + ".txt", "long text");
  const auto other = h.writeShared(platform::UUID::random().uuidString() + ".m4a", "another item");
  auto model = h.make(SharedContentType::text);
  ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready));
  // No task is running, so the removal happens within this call and can be checked at once,
  // without running the loop.
  model->leave();
  EXPECT_FALSE(fs::exists(h.sharedFolder() / (h.id + ".txt")));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(h.suite().contains(std::string(SC::pendingShareKey)));
  EXPECT_FALSE(h.suite().contains(std::string(SC::contentTypeKey)));

  // A newer hand-off came in meanwhile: its keys are not this import's to remove.
  ShareImportHome newer;
  newer.handOff("text", std::string(SC::textContentKey), "first");
  auto first = newer.make(SharedContentType::text);
  const std::string secondId = platform::UUID::random().uuidString();
  // Changes the pending id and nothing else, as the smallest sign that the keys now belong to a
  // different import.
  newer.suite().set(secondId, std::string(SC::pendingShareKey));
  first->leave();
  EXPECT_EQ(newer.suite().stringForKey(std::string(SC::pendingShareKey)), secondId);
}

// Two shares in a row: the app takes each as its URL arrives, so the second's keys do not
// replace the first's. Each import reads its own held item (a text, then an image with its
// name), and leaving one releases it and its files only.
TEST(ShareImportViewModelCleanup, TwoSharesInARowEachImportReadsAndReleasesItsOwnHeldItem) {
  ShareImportHome h;
  const std::string firstId = h.id;
  h.handOff("text", std::string(SC::textContentKey), "first item");
  auto suite = h.suite();
  // Taking an item moves it out of the shared keys into the held ones, which the next two checks
  // confirm. The model made afterwards therefore has to find its text among the held items.
  ASSERT_TRUE(ShareHandOffInbox::take(suite, firstId));
  EXPECT_FALSE(suite.contains(std::string(SC::pendingShareKey)));
  EXPECT_FALSE(suite.contains(std::string(SC::textContentKey)));
  auto first = h.make(SharedContentType::text);

  // The home's helpers write under the current id, so it is replaced before the second item is
  // planted. The first id is kept aside for `take`, and the first model holds its own.
  h.id = platform::UUID::random().uuidString();  // the second share, while the first is open
  const std::string secondId = h.id;
  h.handOff("image", std::string(SC::originalFilenameKey), "shot.png");
  const auto picture = h.writeShared(secondId + ".png", "png bytes");
  ASSERT_TRUE(ShareHandOffInbox::take(suite, secondId));
  EXPECT_EQ(ShareHandOffInbox::held(suite).size(), 2u);

  // Looked at after the second share has arrived, to show that the open import was not disturbed
  // by it.
  EXPECT_EQ(first->state.get(), ShareImportState::of(ImportStateKind::ready));
  EXPECT_EQ(first->extractedText.get(), "first item");
  EXPECT_EQ(first->contentPreview.get(), std::optional<std::string>("first item"));
  first->leave();
  ASSERT_EQ(ShareHandOffInbox::held(suite).size(), 1u);
  EXPECT_EQ(ShareHandOffInbox::held(suite)[0].id, secondId);
  EXPECT_TRUE(fs::exists(picture));

  // Made after the first import has left, so its name and picture can be read just because that
  // release spared them.
  auto second = h.make(SharedContentType::image);
  EXPECT_EQ(second->state.get(), ShareImportState::of(ImportStateKind::ready));
  EXPECT_EQ(second->contentFileName.get(), "shot.png");
  second->leave();
  EXPECT_TRUE(ShareHandOffInbox::held(suite).empty());
  // The key itself goes with the last item; no empty list is left behind.
  EXPECT_FALSE(suite.contains(std::string(ShareHandOffInbox::heldItemsKey)));
  EXPECT_FALSE(fs::exists(picture));
}

// Cancel while a long PDF is read on the pool (ten pages of 200,000 one-letter strings, within
// the reading budget: seconds of work even optimised): the wait ends at once, so the hand-off
// (the file and the keys) goes at once too, not when the reading ends.
TEST(ShareImportViewModelCleanup, LeavingDuringALongExtractionRemovesTheHandOffAtOnce) {
  ShareImportHome h;
  h.handOff("pdf");
  const auto bytes = testing::knowledge::pdfDrawingText(200'000, 10, 1);
  const auto shared = h.writeShared(h.id + ".pdf", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  auto model = h.make(SharedContentType::pdf);
  ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready)) << model->state.get().message;
  model->selectedPowerMode = sharePowerMode();
  model->startProcessing();
  // Waits for the status that marks the start of the reading, so that leaving interrupts the
  // extraction and not the steps before it.
  while (model->extractionStatus.get() != "Extracting text from PDF...") {
    h.io.restart();
    h.io.run_for(std::chrono::milliseconds(5));
  }
  h.io.restart();
  h.io.run_for(std::chrono::milliseconds(300));
  // Without this guard, a machine fast enough to finish the reading would let the test pass
  // without a cancellation ever taking place.
  ASSERT_TRUE(model->isWorking()) << "the reading ended before the test could leave";
  const auto left = std::chrono::steady_clock::now();
  // A task is running this time, so `leave` first cancels it and the removal follows once it has
  // stopped; the loop has to run before the files and keys can be checked. The one-second limit
  // covers both steps.
  model->leave();
  h.settle(*model);
  EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(1));
  EXPECT_FALSE(model->isWorking());
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_FALSE(h.suite().contains(std::string(SC::pendingShareKey)));
  EXPECT_EQ(model->state.get().kind, ImportStateKind::extracting) << "the ended task changes nothing";
}

}  // namespace
}  // namespace orvale
