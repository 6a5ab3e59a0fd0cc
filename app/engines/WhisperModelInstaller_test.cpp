#include "app/engines/WhisperModelInstaller.h"

#include "app/engines/EngineTestSupport.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/networking/URLSession.h"
#include "tests/support/FakePeer.h"
#include "tests/support/SpeechTestModels.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BodyStep;
using testing::Reply;

std::string installerTestBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One loop for the suite, alive until the process ends (pool threads resume on it).
boost::asio::io_context& installerTestLoop() {
  static boost::asio::io_context loop;
  return loop;
}

// A download of `bytes[from..]`: the head with its length (and range), then the body in
// pieces with pauses, cut after `upTo` bytes when given (the connection just closes).
Reply installerTestReply(const std::string& bytes, std::size_t from, std::optional<std::size_t> upTo = std::nullopt,
                         int pieces = 8, std::chrono::milliseconds pause = 20ms) {
  const std::size_t total = bytes.size();
  std::string head = from == 0 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
  head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
  head += "Content-Length: " + std::to_string(total - from) + "\r\n";
  if (from > 0) head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n";
  std::vector<BodyStep> steps{BodyStep::chunk(head + "\r\n")};
  const std::size_t end = upTo.value_or(total);
  const std::size_t step = std::max<std::size_t>(1, (end - from) / static_cast<std::size_t>(pieces) + 1);
  for (std::size_t at = from; at < end; at += step) {
    steps.push_back(BodyStep::chunk(bytes.substr(at, std::min(step, end - at))));
    steps.push_back(BodyStep::pause(pause));
  }
  return Reply::rawSteps(std::move(steps));
}

struct WhisperInstaller : ::testing::Test {
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  boost::asio::io_context& io = installerTestLoop();
  testing::FakePeer peer;
  URLSession session;
  fs::path model = testing::speechTestModel("whisper-test.bin");
  std::string modelBytes = installerTestBytes(model);
  std::optional<std::string> sha1 = SpeechModelDownload::sha1OfFile(model);
  std::optional<std::int64_t> knownBytes;                       // the source's size, when the test states one
  std::int64_t maximumBytes = kLargestSpeechModelBytes;         // the most a file of unknown size may have
  std::optional<std::string> sourceURL;                         // where the source points instead of the fake peer
  std::optional<std::int64_t> freeBytes;                        // the disk's free space the run sees (none: unknown)
  std::unique_ptr<WhisperModelInstaller> installer;
  std::vector<WhisperKitSettings> records;  // every record the run stored
  platform::ScopedConnection watch;

  void SetUp() override {
    WhisperModelInstaller::Dependencies deps{platform::systemWhisperEngineLoader(), home.home.path() / "support", io.get_executor(),
                                             nullptr};
    deps.session = &session;
    deps.sources = [this](WhisperModel m) {
      SpeechModelSource s;
      s.url = sourceURL.value_or(peer.url("/models/ggml-" + std::string(platform::rawValue(m)) + ".bin"));
      s.fileName = "ggml-" + std::string(platform::rawValue(m)) + ".bin";
      s.sha1 = sha1;
      s.bytes = knownBytes;
      s.maximumBytes = maximumBytes;
      s.estimatedBytes = 1000;
      return s;
    };
    deps.freeSpace = [this](const fs::path&) { return freeBytes; };
    deps.parakeetLoader = platform::systemParakeetEngineLoader();
    deps.parakeetSource = [this] {
      SpeechModelSource s;
      s.url = peer.url("/models/parakeet-tdt-0.6b-v3-f16.bin");
      s.fileName = "parakeet-tdt-0.6b-v3-f16.bin";
      s.estimatedBytes = 1000;
      return s;
    };
    installer = std::make_unique<WhisperModelInstaller>(std::move(deps));
    watch = settings->localModels().whisperKitConfig.didChange().connect([this](const WhisperKitSettings& v) { records.push_back(v); });
  }
  void serve(std::function<Reply(const testing::RecordedRequest&)> handler) { peer.on("GET", "/models/ggml-tiny.bin", std::move(handler)); }
  bool waitIdle(std::chrono::milliseconds limit = 20s) {
    return testing::pumpEngineLoop(io, [&] { return !installer->isRunning(); }, limit);
  }
  fs::path partial() const { return SpeechModelDownload::partialFile(installer->modelFolder(WhisperModel::tiny), "ggml-tiny.bin"); }
  WhisperKitSettings record() const { return settings->localModels().whisperKitConfig.get(); }
  ParakeetMLXSettings parakeet() const { return settings->localModels().parakeetMLXConfig.get(); }
  bool waitParakeet() {
    return testing::pumpEngineLoop(io, [&] { return !installer->isParakeetRunning(); }, 20s);
  }
};

TEST_F(WhisperInstaller, DownloadsWithProgressChecksAndLoadsTheModel) {
  serve([this](const testing::RecordedRequest&) { return installerTestReply(modelBytes, 0, std::nullopt, 10, 150ms); });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  EXPECT_EQ(record().status, LocalModelStatus::downloading);
  EXPECT_EQ(record().selectedModel, WhisperModel::tiny);
  EXPECT_EQ(installer->start(*settings, WhisperModel::base), WhisperModelInstaller::StartResult::alreadyRunning);
  ASSERT_TRUE(waitIdle());
  const auto done = record();
  ASSERT_EQ(done.status, LocalModelStatus::ready) << installer->lastError.get().value_or("");
  EXPECT_EQ(done.downloadProgress, 1.0);
  EXPECT_EQ(done.downloadedBytes, static_cast<std::int64_t>(modelBytes.size()));
  EXPECT_TRUE(done.lastDownloadDate.has_value());
  EXPECT_EQ(installerTestBytes(installer->modelFile(WhisperModel::tiny)), modelBytes);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_EQ(settings->localModels().localModelStorageBytes(), done.downloadedBytes);
  // The record showed the download moving: rising fractions below one while downloading.
  std::vector<double> fractions;
  for (const auto& r : records)
    if (r.status == LocalModelStatus::downloading && r.downloadProgress > 0) fractions.push_back(r.downloadProgress);
  ASSERT_GE(fractions.size(), 3U);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_LT(fractions.back(), 1.0);

  // Delete frees the bytes: the folder goes and the record says nothing is there.
  EXPECT_EQ(installer->remove(*settings), std::nullopt);
  EXPECT_FALSE(fs::exists(installer->modelFolder(WhisperModel::tiny)));
  EXPECT_EQ(record().status, LocalModelStatus::notConfigured);
  EXPECT_EQ(record().downloadedBytes, 0);
  EXPECT_EQ(settings->localModels().localModelStorageBytes(), 0);
}

TEST_F(WhisperInstaller, ADownloadCutShortResumesWhereItStopped) {
  const std::size_t half = modelBytes.size() / 2;
  std::vector<std::optional<std::string>> ranges;
  serve([&](const testing::RecordedRequest& r) {
    ranges.push_back(r.header("Range"));
    if (ranges.size() == 1) return installerTestReply(modelBytes, 0, half);
    return installerTestReply(modelBytes, half);
  });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record().status, LocalModelStatus::error);
  ASSERT_TRUE(installer->lastError.get().has_value());
  EXPECT_NE(installer->lastError.get()->find("continue where it stopped"), std::string::npos) << *installer->lastError.get();
  EXPECT_EQ(fs::file_size(partial()), half);
  EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::tiny)));

  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(record().status, LocalModelStatus::ready) << installer->lastError.get().value_or("");
  ASSERT_EQ(ranges.size(), 2U);
  EXPECT_EQ(ranges[0], std::nullopt);
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(installerTestBytes(installer->modelFile(WhisperModel::tiny)), modelBytes);
}

// What must never count as ready: each leaves no model and no partial file, and says why.
TEST_F(WhisperInstaller, AFileThatFailsACheckIsDeletedAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<Reply()> reply;
    std::optional<std::string> sum;
    const char* reason;
  };
  std::string flipped = modelBytes;
  flipped[flipped.size() / 2] ^= 0x40;
  const std::vector<Case> cases = {
      {"checksum mismatch", [&] { return installerTestReply(flipped, 0); }, sha1, "checksum does not match"},
      {"not a model", [] { return Reply::html(200, "<html>Sign in to continue</html>"); }, std::nullopt,
       "not a model the engine can use"},
      {"not published", [] { return Reply::text(404, "Entry not found"); }, sha1, "not published"},
  };
  for (const auto& c : cases) {
    sha1 = c.sum;
    serve([&c](const testing::RecordedRequest&) { return c.reply(); });
    ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started) << c.name;
    ASSERT_TRUE(waitIdle()) << c.name;
    EXPECT_EQ(record().status, LocalModelStatus::error) << c.name;
    ASSERT_TRUE(installer->lastError.get().has_value()) << c.name;
    EXPECT_NE(installer->lastError.get()->find(c.reason), std::string::npos) << c.name << ": " << *installer->lastError.get();
    EXPECT_FALSE(fs::exists(partial())) << c.name;
    EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::tiny))) << c.name;
  }
}

TEST_F(WhisperInstaller, CancelStopsTheTransferAndKeepsNothing) {
  auto body = std::make_shared<testing::LiveBody>();
  serve([&](const testing::RecordedRequest&) {
    return Reply::live(body, 200, "application/octet-stream");
  });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  body->send(modelBytes.substr(0, 100000));
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return record().downloadedBytes > 0; }));
  installer->cancel(*settings);
  EXPECT_FALSE(installer->isRunning());
  EXPECT_EQ(record().status, LocalModelStatus::notConfigured);
  EXPECT_EQ(record().downloadProgress, 0.0);
  EXPECT_TRUE(testing::pumpEngineLoop(io, [&] { return body->clientClosed(); }));
  io.restart();
  io.run_for(100ms);
  EXPECT_EQ(record().status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(fs::exists(partial()));
}

// A file the model server lies with (the test-model script's lies) is checked like an imported
// one and never counts as ready, nor does one left in the folder by an earlier version.
TEST_F(WhisperInstaller, ALyingModelFromTheServerIsNeverReady) {
  const std::string lie = installerTestBytes(testing::speechTestModel("lies/whisper-filters-80x4096.bin"));
  sha1 = std::nullopt;
  serve([&](const testing::RecordedRequest&) { return installerTestReply(lie, 0); });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record().status, LocalModelStatus::error);
  EXPECT_NE(installer->lastError.get().value_or("").find("mel filters are 80×4096"), std::string::npos) << installer->lastError.get().value_or("");
  EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::tiny)));
  EXPECT_FALSE(fs::exists(partial()));

  fs::create_directories(installer->modelFolder(WhisperModel::tiny));
  std::ofstream(installer->modelFile(WhisperModel::tiny), std::ios::binary) << lie;
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record().status, LocalModelStatus::error);
  EXPECT_NE(installer->lastError.get().value_or("").find("mel filters"), std::string::npos) << installer->lastError.get().value_or("");
}

// A server that sends more than the model can have is stopped there, whether it announced a
// length or not, and what it sent is not kept; a disk without room is found before the first
// byte; lengths and ranges that are not sizes are refused in words.
TEST_F(WhisperInstaller, ADownloadStopsAtTheModelsSizeAndRefusesLyingHeads) {
  sha1 = std::nullopt;
  const std::string endless(256 * 1024, 'x');
  auto flood = [&](std::string head) {
    std::vector<BodyStep> steps{BodyStep::chunk(std::move(head))};
    for (int i = 0; i < 40; ++i) steps.push_back(BodyStep::chunk(endless));  // 10 MB
    return Reply::rawSteps(std::move(steps));
  };
  const std::string noLength = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    std::optional<std::int64_t> known;
    std::int64_t maximum;
    std::optional<std::int64_t> free;
    std::function<Reply()> reply;
    const char* reason;
    std::int64_t partBefore = 0;  // bytes of an earlier, cut-short download
  };
  const std::vector<Case> cases = {
      {"no length, past the model's size", 1'000'000, kLargestSpeechModelBytes, std::nullopt, [&] { return flood(noLength); },
       "sent more than the model's 1 MB"},
      {"no length, no size: past the largest model", std::nullopt, 2'000'000, std::nullopt, [&] { return flood(noLength); },
       "sent more than the model's 2 MB"},
      {"more than it announced", std::nullopt, kLargestSpeechModelBytes, std::nullopt,
       [&] {
         return Reply::rawSteps({BodyStep::chunk("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1000\r\n\r\n"),
                                 BodyStep::chunk("1000\r\n" + std::string(4096, 'y') + "\r\n0\r\n\r\n")});
       },
       "more than the 1 KB it announced"},
      {"two lengths", std::nullopt, kLargestSpeechModelBytes, std::nullopt,
       [&] { return flood("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 893732\r\nConnection: close\r\n\r\n"); },
       "two different lengths"},
      {"a 24-digit range", std::nullopt, kLargestSpeechModelBytes, std::nullopt,
       [&] {
         return flood("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-999999999999999999999998/999999999999999999999999\r\nConnection: close\r\n\r\n");
       },
       "range that is not a size", 100},
      {"a range elsewhere", std::nullopt, kLargestSpeechModelBytes, std::nullopt,
       [&] { return flood("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"); },
       "resumed the download at another place", 100},
      {"no room on the disk", std::nullopt, kLargestSpeechModelBytes, 5'000,
       [&] { return installerTestReply(modelBytes, 0); }, "not enough free space for the model: it needs 894 KB more and 5 KB are free"},
  };
  for (const auto& c : cases) {
    knownBytes = c.known;
    maximumBytes = c.maximum;
    freeBytes = c.free;
    fs::create_directories(partial().parent_path());
    if (c.partBefore > 0) std::ofstream(partial(), std::ios::binary) << std::string(static_cast<std::size_t>(c.partBefore), 'p');
    else fs::remove(partial());
    serve([&c](const testing::RecordedRequest&) { return c.reply(); });
    ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started) << c.name;
    ASSERT_TRUE(waitIdle()) << c.name;
    EXPECT_EQ(record().status, LocalModelStatus::error) << c.name;
    EXPECT_NE(installer->lastError.get().value_or("").find(c.reason), std::string::npos) << c.name << ": " << installer->lastError.get().value_or("");
    EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::tiny))) << c.name;
    // Nothing past the bound reached the disk; a part that can never be the model is gone.
    std::error_code ec;
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(partial(), ec)), c.known.value_or(c.maximum)) << c.name;
    EXPECT_FALSE(fs::exists(partial())) << c.name;
  }
}

// Cancel ends a request the server never answers, at once, and a run owns its partial file:
// the cancelled run ending late does not touch the next run's.
TEST_F(WhisperInstaller, CancelEndsAPendingRequestAndTheNextRunKeepsItsFile) {
  auto body = std::make_shared<testing::LiveBody>();
  int requests = 0;
  serve([&](const testing::RecordedRequest&) {
    ++requests;
    if (requests == 1) return Reply::stalled();
    return Reply::live(body, 200, "application/octet-stream");
  });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return peer.requestCount() >= 1; }));
  installer->cancel(*settings);
  EXPECT_EQ(record().status, LocalModelStatus::notConfigured);
  // Download pressed again at once: the second run starts while the first is still ending.
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  const auto cancelledAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return peer.abandonedReplies() >= 1; }, 5s)) << "the first request was not ended";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 3s);
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return peer.requestCount() >= 2; }));
  body->send(modelBytes.substr(0, 100000));
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return record().downloadedBytes > 0; }));
  io.restart();
  io.run_for(50ms);
  EXPECT_TRUE(fs::exists(partial()));
  body->send(modelBytes.substr(100000));
  body->finish();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(record().status, LocalModelStatus::ready) << installer->lastError.get().value_or("");
  EXPECT_EQ(installerTestBytes(installer->modelFile(WhisperModel::tiny)), modelBytes);
}

// A ready model stays chosen and in use while another is made ready: a change that fails, is
// cancelled or gets a file that is no model leaves the record as it was; only success moves it.
TEST_F(WhisperInstaller, AModelChangeThatDoesNotFinishKeepsTheReadyModel) {
  serve([this](const testing::RecordedRequest&) { return installerTestReply(modelBytes, 0); });
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  settings->localModels().whisperKitConfig.modify([](auto& c) { c.isEnabled = true; });
  const WhisperKitSettings ready = record();
  ASSERT_EQ(ready.status, LocalModelStatus::ready) << installer->lastError.get().value_or("");

  auto body = std::make_shared<testing::LiveBody>();
  int baseRequests = 0;
  peer.on("GET", "/models/ggml-base.bin", [&](const testing::RecordedRequest&) {
    ++baseRequests;
    if (baseRequests == 1) return Reply::text(404, "Entry not found");
    if (baseRequests == 2) return Reply::live(body, 200, "application/octet-stream");
    return installerTestReply(modelBytes, 0);
  });
  // Not published: the failure names the model it was for, and tiny is still the one in use.
  ASSERT_EQ(installer->start(*settings, WhisperModel::base), WhisperModelInstaller::StartResult::started);
  EXPECT_EQ(record(), ready);
  EXPECT_EQ(installer->download.get().value_or(WhisperModelDownload{}).model, WhisperModel::base);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record(), ready);
  EXPECT_TRUE(settings->localModels().whisperKitStatus());
  EXPECT_NE(installer->lastError.get().value_or("").find("not published"), std::string::npos);
  EXPECT_EQ(installer->failedModel.get(), WhisperModel::base);
  EXPECT_EQ(installer->download.get(), std::nullopt);

  // Cancelled part-way: the progress was the installer's, never the record's.
  ASSERT_EQ(installer->start(*settings, WhisperModel::base), WhisperModelInstaller::StartResult::started);
  EXPECT_EQ(installer->failedModel.get(), std::nullopt);
  body->send(modelBytes.substr(0, 100000));
  ASSERT_TRUE(testing::pumpEngineLoop(io, [&] { return installer->download.get().value_or(WhisperModelDownload{}).downloadedBytes > 0; }));
  installer->cancel(*settings);
  EXPECT_EQ(record(), ready);
  EXPECT_EQ(installer->download.get(), std::nullopt);

  // A chosen file that is no model: refused, and tiny stays.
  const fs::path cut = home.home.path() / "cut.bin";
  std::ofstream(cut, std::ios::binary) << modelBytes.substr(0, 5000);
  ASSERT_EQ(installer->startFromFile(*settings, WhisperModel::small, cut), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record(), ready);
  EXPECT_EQ(installer->failedModel.get(), WhisperModel::small);
  for (const auto& r : records) EXPECT_NE(r.status, LocalModelStatus::error);

  // Success moves the record to the new model, still switched on; tiny stays on disk.
  ASSERT_EQ(installer->start(*settings, WhisperModel::base), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  const auto changed = record();
  EXPECT_EQ(changed.selectedModel, WhisperModel::base);
  EXPECT_EQ(changed.status, LocalModelStatus::ready);
  EXPECT_TRUE(changed.isEnabled);
  EXPECT_EQ(installer->downloadedModels().size(), 2U);
}

// What the user is told is true of what happened: a chosen file that fails a check is kept (only
// the copy goes), sizes read as people read them, and a download that never started has nothing
// to continue.
TEST_F(WhisperInstaller, FailuresSayWhatHappenedToTheFileInSizesPeopleRead) {
  const fs::path chosen = home.home.path() / "my-model.bin";
  std::ofstream(chosen, std::ios::binary) << modelBytes.substr(0, 5000);
  struct Case {
    const char* name;
    std::optional<std::int64_t> known;
    std::function<WhisperModelInstaller::StartResult()> start;
    const char* message;
  };
  const std::int64_t size = static_cast<std::int64_t>(modelBytes.size());
  const std::vector<Case> cases = {
      {"a chosen file of another size", size, [&] { return installer->startFromFile(*settings, WhisperModel::tiny, chosen); },
       "The chosen file has 5 KB, not the model's 894 KB. Choose the model file again."},
      {"a chosen file a few bytes short", 5003, [&] { return installer->startFromFile(*settings, WhisperModel::tiny, chosen); },
       "The chosen file has 5,000 bytes, not the model's 5,003 bytes. Choose the model file again."},
      {"a download from a host that does not answer", std::nullopt,
       [&] {
         sourceURL = "http://127.0.0.1:9/ggml-tiny.bin";
         return installer->start(*settings, WhisperModel::tiny);
       },
       "The download from 127.0.0.1 could not start (Could not connect to the server.). Check the connection and download again."},
  };
  for (const auto& c : cases) {
    knownBytes = c.known;
    ASSERT_EQ(c.start(), WhisperModelInstaller::StartResult::started) << c.name;
    ASSERT_TRUE(waitIdle()) << c.name;
    EXPECT_EQ(installer->lastError.get().value_or(""), c.message) << c.name;
    EXPECT_TRUE(fs::exists(chosen)) << c.name;
    EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::tiny))) << c.name;
  }
}

TEST_F(WhisperInstaller, AModelFileTheUserHasIsCopiedAndChecked) {
  ASSERT_EQ(installer->startFromFile(*settings, WhisperModel::tiny, model), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(record().status, LocalModelStatus::ready) << installer->lastError.get().value_or("");
  EXPECT_EQ(installerTestBytes(installer->modelFile(WhisperModel::tiny)), modelBytes);
  EXPECT_TRUE(fs::exists(model));  // the user's own file stays

  // A cut file of a model without a published sum: the layout check names what is wrong.
  sha1 = std::nullopt;
  const fs::path cut = home.home.path() / "cut.bin";
  std::ofstream(cut, std::ios::binary) << modelBytes.substr(0, 5000);
  ASSERT_EQ(installer->startFromFile(*settings, WhisperModel::base, cut), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record().status, LocalModelStatus::ready);  // tiny, the model in use, stays
  EXPECT_EQ(installer->failedModel.get(), WhisperModel::base);
  EXPECT_NE(installer->lastError.get().value_or("").find("cut short"), std::string::npos) << installer->lastError.get().value_or("");
  // The user chose the file: the reason speaks of it, not of a download, and it is kept.
  EXPECT_TRUE(installer->lastError.get().value_or("").starts_with("The chosen file is not a model")) << installer->lastError.get().value_or("");
  EXPECT_TRUE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(installer->modelFile(WhisperModel::base)));
}

// The Parakeet model the same way: its check finds no model and downloads nothing; a cut
// download resumes; the model loads and counts; Reset takes it away. A Whisper run goes on
// beside it.
TEST_F(WhisperInstaller, TheParakeetModelIsCheckedDownloadedResumedAndReset) {
  const std::string parakeetBytes = installerTestBytes(testing::speechTestModel("parakeet-test.bin"));
  const std::size_t half = parakeetBytes.size() / 2;
  std::vector<std::optional<std::string>> ranges;
  peer.on("GET", "/models/parakeet-tdt-0.6b-v3-f16.bin", [&](const testing::RecordedRequest& r) {
    ranges.push_back(r.header("Range"));
    if (ranges.size() == 1) return installerTestReply(parakeetBytes, 0, half);
    return installerTestReply(parakeetBytes, half);
  });
  std::vector<ParakeetMLXSettings> seen;
  platform::ScopedConnection watchParakeet = settings->localModels().parakeetMLXConfig.didChange().connect([&](const ParakeetMLXSettings& v) { seen.push_back(v); });

  ASSERT_EQ(installer->checkParakeet(*settings), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitParakeet());
  EXPECT_EQ(parakeet().status, LocalModelStatus::error);
  EXPECT_EQ(parakeet().errorMessage, std::string(WhisperModelInstaller::kNoParakeetModelReason));
  EXPECT_TRUE(ranges.empty());

  ASSERT_EQ(installer->startParakeet(*settings), WhisperModelInstaller::StartResult::started);
  EXPECT_EQ(parakeet().errorMessage, std::nullopt);
  EXPECT_EQ(installer->startParakeet(*settings), WhisperModelInstaller::StartResult::alreadyRunning);
  serve([this](const testing::RecordedRequest&) { return installerTestReply(modelBytes, 0); });
  EXPECT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitParakeet());
  EXPECT_EQ(parakeet().status, LocalModelStatus::error);
  EXPECT_NE(parakeet().errorMessage.value_or("").find("continue where it stopped"), std::string::npos) << parakeet().errorMessage.value_or("");

  ASSERT_EQ(installer->startParakeet(*settings), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitParakeet());
  ASSERT_EQ(parakeet().status, LocalModelStatus::ready) << parakeet().errorMessage.value_or("");
  ASSERT_EQ(ranges.size(), 2U);
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(installerTestBytes(installer->parakeetModelFile()), parakeetBytes);
  EXPECT_EQ(parakeet().downloadedBytes, static_cast<std::int64_t>(parakeetBytes.size()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const ParakeetMLXSettings& r) {
    return r.status == LocalModelStatus::downloading && r.downloadProgress > 0 && r.downloadProgress < 1;
  }));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(record().status, LocalModelStatus::ready) << installer->lastError.get().value_or("");
  EXPECT_EQ(settings->localModels().localModelStorageBytes(), static_cast<std::int64_t>(parakeetBytes.size() + modelBytes.size()));

  // The check of a model that is there loads it again and finds it ready.
  settings->localModels().parakeetMLXConfig.modify([](auto& c) { c.isEnabled = true; });
  ASSERT_EQ(installer->checkParakeet(*settings), WhisperModelInstaller::StartResult::started);
  ASSERT_TRUE(waitParakeet());
  EXPECT_EQ(parakeet().status, LocalModelStatus::ready) << parakeet().errorMessage.value_or("");
  EXPECT_TRUE(settings->localModels().isParakeetEnabled());

  EXPECT_EQ(installer->removeParakeet(*settings), std::nullopt);
  EXPECT_FALSE(fs::exists(installer->parakeetModelFile()));
  EXPECT_EQ(parakeet().status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(parakeet().isEnabled);
  EXPECT_EQ(settings->localModels().localModelStorageBytes(), static_cast<std::int64_t>(modelBytes.size()));
  EXPECT_TRUE(fs::exists(installer->modelFile(WhisperModel::tiny)));  // Whisper's model stays
}

}  // namespace
}  // namespace orvale
