// The import model's transcription through the real cloud services against fake peers of
// OpenAI, Google and AssemblyAI: what goes over the wire for audio of exact sizes and lengths
// (compressed or not, in one piece or chunks, diarized), and what a failing chunk leaves.
#include "app/share/ShareImportViewModel.h"

#include "app/dictation/DictationTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/share/ShareImportTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "platform/Mutex.h"
#include "platform/audio/AudioCodec.h"
#include "platform/Bytes.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using ImportStateKind = ShareImportState::Kind;
using testing::Reply;

constexpr const char* kPeerOpenAIKey = "sk-share-openai";
constexpr const char* kPeerGoogleKey = "AIza-share-google";
constexpr const char* kPeerAssemblyKey = "aai-share-key";
// The project segment has to match the googleProjectId set in the rig's constructor, or the
// requests miss the handler registered for this path.
constexpr const char* kPeerGooglePath = "/v2/projects/share-project-7/locations/global/recognizers/_:recognize";
// Samples per second, so a row asks for seconds by multiplying: 55 s is 880,000 samples, or
// 1,760,000 bytes at two bytes a sample.
constexpr std::size_t kPeerRate = 16000;

// One import whose provider factory builds the real services, all of them pointed at one peer.
struct ShareImportPeerRig {
  testing::ShareImportHome h;
  testing::FakePeer peer;
  URLSession session;
  // Built from session, so it has to stay declared after it: members are constructed in
  // declaration order.
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::providers::AssemblyAIJobs jobs;
  // What the Google peer was sent, in order: each request's seconds of audio.
  platform::Mutex googleMutex;
  // The failed request is recorded too, and -1 stands for content that could not be decoded or
  // measured. Its size doubles as the request counter that googleFailsAt is compared with.
  std::vector<double> googleSeconds ORVALE_GUARDED_BY(googleMutex);
  // With 0 no request fails, because the count compared with it is at least 1 once a request has
  // been recorded.
  int googleFailsAt = 0;  // the 1-based request answered with the service's 503

  ShareImportPeerRig() {
    auto google = testing::DictationSettings::bare(AIProvider::google, kPeerGoogleKey);
    google.googleProjectId = "share-project-7";
    h.settings->providers().configuredAIProviders =
        std::vector<AIProviderConfig>{testing::DictationSettings::bare(AIProvider::openAI, kPeerOpenAIKey), google,
                                      testing::DictationSettings::bare(AIProvider::assemblyAI, kPeerAssemblyKey)};
    h.settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
    // English here and German in the first row's context: a "de" on the wire can then only come
    // from the context.
    h.settings->selectedDictationLanguage = std::optional<Language>(Language::english);

    peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"Shared note, transcribed."})"));
    // The index counts from 0, so the first chunk reads "part 1" and the joined text shows the
    // order in which the replies were put together.
    auto recognize = testing::providers::googleRecognize(kPeerGoogleKey, [](int index, double) {
      return "part " + std::to_string(index + 1);
    });
    // Wraps the stock recogniser to note the length of the audio first. The handler keeps a
    // pointer to the rig, so the rig must stay where it was built.
    peer.on("POST", kPeerGooglePath, [this, recognize](const testing::RecordedRequest& request) {
      {
        // The inner block ends the lock before the stock recogniser runs, so that call is made
        // without holding the mutex.
        platform::MutexLock lock(googleMutex);
        const auto body = platform::json::parseJSON(request.body);
        auto bytes = platform::base64Decode(body.at("content").get<std::string>());
        googleSeconds.push_back(bytes ? testing::providers::wavDurationSeconds(std::string(bytes->begin(), bytes->end())).value_or(-1)
                                      : -1);
        // Compared after the push, so with 3 the third request is both recorded and refused, and
        // the list ends with three entries.
        if (static_cast<int>(googleSeconds.size()) == googleFailsAt)
          return Reply::json(503, R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})");
      }
      return recognize(request);
    });
    jobs.key = kPeerAssemblyKey;
    jobs.processingPolls = 1;
    // Two utterances in a row by A and then one by B, so the expected text shows that a label
    // appears only where the speaker changes.
    jobs.finish = [](int, const std::string&, const std::string&) {
      return std::string(R"({"text":"Hello there. How are you? Fine, thanks.","utterances":[)"
                         R"({"speaker":"A","text":"Hello there.","start":0,"end":1200,"confidence":0.9},)"
                         R"({"speaker":"A","text":"How are you?","start":1300,"end":2400,"confidence":0.9},)"
                         R"({"speaker":"B","text":"Fine, thanks.","start":2600,"end":3600,"confidence":0.9}]})");
    };
    testing::providers::serveAssemblyAIJobs(peer, jobs);
    h.handOff("audio");
  }

  std::vector<double> googleRequestSeconds() {
    platform::MutexLock lock(googleMutex);
    return googleSeconds;
  }

  // The shared file must exist before this call, because the model looks for it while it is being
  // made. Settling then lets the length of the audio arrive, which a later Google split depends
  // on.
  std::shared_ptr<ShareImportViewModel> make() {
    ProviderEndpoints endpoints;
    endpoints.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::google, AIProvider::assemblyAI}) endpoints.baseURLs[p] = peer.baseURL();
    endpoints.executor = h.io.get_executor();
    endpoints.clock = &h.settingsHome.clock;
    endpoints.log = h.settingsHome.log.logger();
    auto deps = h.dependencies();
    // Replaces whatever factory the home's dependencies carry, so requests of the three providers
    // above go to the peer.
    deps.providers = std::make_shared<ProviderFactory>(*h.settings, endpoints);
    auto model = ShareImportViewModel::make(h.id, SharedContentType::audio, deps);
    h.settle(*model);
    return model;
  }
  // Matches the whole path, so an AssemblyAI upload is counted apart from the job creation and the
  // polls that follow it.
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<testing::RecordedRequest> found;
    for (auto& r : peer.requests())
      if (r.path == path) found.push_back(r);
    return found;
  }
  // The seconds of audio in bytes a service was sent, read as a file would be.
  double secondsOf(const std::string& bytes, const std::string& extension) const {
    const auto file = h.settingsHome.home.path() / ("sent" + extension);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the length is read.
    std::ofstream(file, std::ios::binary) << bytes;
    return platform::audioDurationSeconds(file);
  }
};

// A table of imports, run one after another with the same steps and the same checks. A row gives
// the size of the audio, the provider and the expected outcome, and its wire function looks at
// what the peer received.
TEST(ShareImportTranscriptionPeers, EachPathSendsWhatTheServiceTakesAndKeepsNoTemporaryFile) {
  using Check = std::function<void(ShareImportPeerRig&)>;
  struct Row {
    std::string name;
    std::optional<AIProvider> override;  // none: the settings' OpenAI
    std::size_t samples;                 // of the shared 16 kHz WAV
    // Runs after the Power Mode is selected and before processing starts. A nullptr means there is
    // nothing to prepare.
    std::function<void(ShareImportPeerRig&, ShareImportViewModel&)> prepare;
    std::string path;                    // where the audio goes
    std::size_t uploads;
    ShareImportState state;
    std::string text;
    // The values left when the import stops: after a failure currentChunk still names the chunk
    // that failed.
    int totalChunks, currentChunk;
    std::size_t records;
    // Called without a null check, unlike prepare, so a new row must supply one.
    Check wire;
  };
  // A WAV here is a 44-byte header and two bytes a sample: (5,242,880 - 44) / 2 is 2,621,418
  // samples, which makes the file exactly as large as the limit.
  const std::size_t fiveMebibytes = (AudioUtils::sizeLimitBytes - 44) / 2;
  const auto selected = ShareImportState::of(ImportStateKind::selectOutput);
  const std::vector<Row> rows{
      {"OpenAI, exactly 5,242,880 bytes: compressed, one upload with the hint and the context's language",
       std::nullopt, fiveMebibytes,
       [](ShareImportPeerRig& rig, ShareImportViewModel& model) {
         auto context = ConversationContext::empty();
         context.name = "Product";
         context.customJargon = {"Orvale", "Tethra"};
         context.defaultInputLanguage = Language::german;
         rig.h.settings->contexts = std::vector<ConversationContext>{context};
         model.selectedContextId = context.id;
       },
       "/v1/audio/transcriptions", 1, selected, "Shared note, transcribed.", 1, 1, 1,
       [](ShareImportPeerRig& rig) {
         const auto upload = rig.requestsTo("/v1/audio/transcriptions").at(0);
         EXPECT_EQ(upload.header("Authorization"), std::string("Bearer ") + kPeerOpenAIKey);
         const auto* file = upload.part("file");
         // An ASSERT inside a row's function returns from that function only, so the remaining
         // rows still run.
         ASSERT_TRUE(file);
         EXPECT_TRUE(file->filename && file->filename->ends_with(".m4a")) << file->filename.value_or("");
         // The WAV itself is 5,242,880 bytes. An upload below a quarter of that, 1,310,720, can't
         // be the uncompressed file.
         EXPECT_LT(file->body.size(), static_cast<std::size_t>(AudioUtils::sizeLimitBytes) / 4);
         // 2,621,418 samples at 16,000 a second are about 163.84 s: the compressed copy must still
         // hold the whole recording.
         EXPECT_NEAR(rig.secondsOf(file->body, ".m4a"), double(AudioUtils::sizeLimitBytes - 44) / 2 / kPeerRate, 0.1);
         ASSERT_TRUE(upload.part("prompt"));
         EXPECT_EQ(upload.part("prompt")->body, "Summarise it. Orvale, Tethra, Product");  // the context's name is one of its words
         ASSERT_TRUE(upload.part("language"));
         EXPECT_EQ(upload.part("language")->body, "de");
       }},
      {"Google override at 55.0 s: one WAV request, never compressed", AIProvider::google, kPeerRate * 55, nullptr,
       kPeerGooglePath, 1, selected, "part 1", 1, 1, 1,
       [](ShareImportPeerRig& rig) { EXPECT_EQ(rig.googleRequestSeconds(), std::vector<double>{55.0}); }},
      {"Google override at 55.1 s: split at 55 s", AIProvider::google, kPeerRate * 55 + kPeerRate / 10, nullptr,
       kPeerGooglePath, 2, selected, "part 1 part 2", 2, 2, 1,
       [](ShareImportPeerRig& rig) {
         const auto seconds = rig.googleRequestSeconds();
         ASSERT_EQ(seconds.size(), 2u);
         // 881,600 samples are cut after 880,000, which leaves 1,600, or 0.1 s, for the second
         // request.
         EXPECT_DOUBLE_EQ(seconds[0], 55.0);
         EXPECT_NEAR(seconds[1], 0.1, 1e-9);
       }},
      {"AssemblyAI with speakers, over 5 MiB: one diarized job on the compressed copy, labelled",
       AIProvider::assemblyAI, kPeerRate * 200,
       [](ShareImportPeerRig&, ShareImportViewModel& model) {
         // 200 s make a WAV of 6,400,044 bytes, above the limit, so compression comes before the
         // diarized job.
         model.enableDiarization = true;
         model.expectedSpeakerCount = 2;
       },
       "/v2/upload", 1, selected, "**Speaker A:** Hello there. How are you? \n**Speaker B:** Fine, thanks.", 1, 1, 1,
       [](ShareImportPeerRig& rig) {
         const auto upload = rig.requestsTo("/v2/upload").at(0);
         EXPECT_LT(upload.body.size(), static_cast<std::size_t>(AudioUtils::sizeLimitBytes));
         EXPECT_NEAR(rig.secondsOf(upload.body, ".m4a"), 200, 0.1);
         // A single job body shows that the recording was not split, so one set of speaker labels
         // covers all of it.
         ASSERT_EQ(rig.jobs.jobBodies->size(), 1u);
         const auto job = platform::json::parseJSON(rig.jobs.jobBodies->at(0));
         EXPECT_EQ(job.value("speaker_labels", false), true) << job.dump();
         EXPECT_EQ(job.value("speakers_expected", 0), 2) << job.dump();
       }},
      {"Google, the third of five chunks fails", AIProvider::google, kPeerRate * 240,
       [](ShareImportPeerRig& rig, ShareImportViewModel&) { rig.googleFailsAt = 3; }, kPeerGooglePath, 3,
       ShareImportState::error("Transcription failed: Server error (503): The service is currently unavailable."), "", 5, 3, 0,
       [](ShareImportPeerRig& rig) {
         // 240 s give four chunks of 55 s and one of 20 s. Three recorded requests also show that
         // the refused one was not sent again.
         EXPECT_EQ(rig.googleRequestSeconds(), (std::vector<double>{55.0, 55.0, 55.0})) << "no chunk after the failed one";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new rig for each row, so request counts, history and the temporary folder start afresh.
    ShareImportPeerRig rig;
    const auto shared = rig.h.sharedWAV(row.samples);
    auto model = rig.make();
    // Ends the whole test, not just this row, when the model did not load its file.
    ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready)) << model->state.get().message;
    PowerMode mode = PowerMode::make("Summarise", "Summarise it");
    if (row.override) mode.transcriptionProviderOverride = ProviderSelection{ProviderType::cloud(*row.override), std::nullopt};
    model->selectedPowerMode = mode;
    if (row.prepare) row.prepare(rig, *model);
    model->startProcessing();
    rig.h.settle(*model, platform::seconds(3));  // AssemblyAI's polls sleep on the clock

    EXPECT_EQ(model->state.get(), row.state) << model->state.get().message;
    EXPECT_EQ(model->extractedText.get(), row.text);
    EXPECT_EQ(model->totalChunks.get(), row.totalChunks);
    EXPECT_EQ(model->currentChunk.get(), row.currentChunk);
    EXPECT_EQ(rig.requestsTo(row.path).size(), row.uploads);
    // No record after a failed chunk: the history is written only once the whole transcript is
    // there.
    EXPECT_EQ(rig.h.records.transcriptionHistory().size(), row.records);
    if (row.records == 1) EXPECT_EQ(rig.h.records.transcriptionHistory()[0].text, row.text);
    EXPECT_TRUE(fs::exists(shared)) << "the shared file is the clean-up's to remove";
    EXPECT_TRUE(rig.h.temporaryIsEmpty()) << "compressed copies, chunks and WAV copies are removed on every path";
    // Comes after the check of the temporary folder, because secondsOf writes a file of its own.
    row.wire(rig);
  }
}

}  // namespace
}  // namespace orvale
