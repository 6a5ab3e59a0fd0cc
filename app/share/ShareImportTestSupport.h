#pragma once
// Fixtures of the import screen's tests: a home with a hand-off written as `orvale-share`
// writes it, scripted transcription services and Power Mode runs, and a record store whose
// saves can fail.

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/share/ShareImportViewModel.h"
#include "core/Constants.h"
#include "core/models/DiarizedTranscriptionResult.h"
#include "core/models/ShareContentConstants.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::testing {

// A transcription service that records what it is sent: it can fail at one call, or stall
// until its request is cancelled (as an upload the screen leaves).
class ScriptedTranscriber final : public DiarizationProvider {
public:
  explicit ScriptedTranscriber(AIProvider id) : id_(id) {}
  AIProvider providerId() const override { return id_; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "scripted"; }
  boost::asio::awaitable<bool> validateAPIKey(std::string) override { co_return true; }
  bool supportsDiarization() const override { return id_ == AIProvider::assemblyAI; }

  boost::asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                                 std::optional<std::string> promptHint) override {
    co_await record(audioURL, language, promptHint);
    co_return "part " + std::to_string(calls.size());
  }
  boost::asio::awaitable<DiarizedTranscriptionResult> transcribeWithDiarization(std::filesystem::path audioURL,
                                                                                std::optional<Language> language,
                                                                                std::optional<std::string> promptHint,
                                                                                std::optional<int> speakerCount) override {
    speakerCounts.push_back(speakerCount);
    co_await record(audioURL, language, promptHint);
    co_return diarized;
  }

  struct Call {
    std::filesystem::path file;
    std::uintmax_t bytes = 0;
    std::string extension;
    std::optional<Language> language;
    std::optional<std::string> hint;
  };
  std::vector<Call> calls;
  std::vector<std::optional<int>> speakerCounts;
  int failAt = 0;       // the 1-based call that throws
  bool stall = false;   // every call waits until it is cancelled
  bool sawCancellation = false;
  std::function<void()> onCancelled;  // called as the stalled call ends, before it lets go
  DiarizedTranscriptionResult diarized;

private:
  boost::asio::awaitable<void> record(const std::filesystem::path& file, std::optional<Language> language,
                                      std::optional<std::string> hint) {
    std::error_code ec;
    calls.push_back({file, std::filesystem::file_size(file, ec), file.extension().string(), language, std::move(hint)});
    if (failAt == static_cast<int>(calls.size())) throw std::runtime_error("Network error: the service is unreachable");
    if (stall) {
      boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
      try {
        co_await never.async_wait(boost::asio::use_awaitable);
      } catch (const boost::system::system_error&) {
        sawCancellation = true;
        if (onCancelled) onCancelled();
        throw;
      }
    }
  }
  AIProvider id_;
};

class ScriptedProviders final : public ProviderFactoryProtocol {
public:
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider() const override { return selected; }
  std::shared_ptr<FormattingProvider> createFormattingProvider() const override { return nullptr; }
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(const ProviderType& type) const override {
    ++overrideRequests;
    if (auto cloud = type.cloudProvider(); cloud && overrides.contains(*cloud)) return overrides.at(*cloud);
    return nullptr;
  }
  std::shared_ptr<ScriptedTranscriber> selected;
  std::map<AIProvider, std::shared_ptr<ScriptedTranscriber>> overrides;
  mutable int overrideRequests = 0;
};

// A Power Mode run that answers as told, or waits until it is cancelled.
class ScriptedPowerModeRun final : public ShareImportPowerModeRun {
public:
  boost::asio::awaitable<void> processExistingText(std::string text, std::set<platform::UUID> ids) override {
    input = text;
    actions = ids;
    if (stall) {
      boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
      try {
        co_await never.async_wait(boost::asio::use_awaitable);
      } catch (const boost::system::system_error&) {
        if (onCancelled) onCancelled();
        throw;
      }
    }
  }
  std::optional<PowerModeResult> currentResult() const override { return result; }
  std::optional<std::string> errorMessage() const override { return error; }
  void cancel() override { cancelled = true; }

  std::optional<PowerModeResult> result;
  std::optional<std::string> error;
  bool stall = false;
  bool cancelled = false;
  std::function<void()> onCancelled;  // called as the stalled run ends, before it lets go
  std::string input;
  std::set<platform::UUID> actions;
  std::vector<std::optional<platform::UUID>> contexts;  // the context each run was made with
};

// The history in memory; saves fail while `failSaves` is set.
class ScriptedRecords final : public DictationRecordStore {
public:
  std::vector<TranscriptionRecord> transcriptionHistory() const override { return inner.transcriptionHistory(); }
  void deleteTranscription(const platform::UUID& id) override { inner.deleteTranscription(id); }
  void clearHistory() override { inner.clearHistory(); }
  void updateTranscription(const TranscriptionRecord& r) override { inner.updateTranscription(r); }
  bool saveTranscription(const TranscriptionRecord& r) override { return !failSaves && inner.saveTranscription(r); }
  InMemoryDictationRecords inner;
  bool failSaves = false;
};

// A home with a hand-off in it and every service of the import scripted.
struct ShareImportHome {
  SettingsHome settingsHome;
  std::unique_ptr<SharedSettings> settings = settingsHome.open();
  CatalogueHome catalogue;
  ScriptedRecords records;
  std::shared_ptr<ScriptedProviders> providers = std::make_shared<ScriptedProviders>();
  std::shared_ptr<ScriptedPowerModeRun> run = std::make_shared<ScriptedPowerModeRun>();
  std::function<boost::asio::awaitable<std::string>(std::filesystem::path)> recognizeText;
  std::function<boost::asio::awaitable<URLFetchResult>(std::string)> fetchURL;
  boost::asio::io_context io;
  std::string id = platform::UUID::random().uuidString();

  platform::ContainerPaths paths() const { return settingsHome.home.paths(); }
  std::filesystem::path sharedFolder() const {
    auto folder = paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(ShareContentConstants::sharedContentDirectory);
    std::filesystem::create_directories(folder);
    return folder;
  }
  std::filesystem::path temporary() const {
    auto folder = settingsHome.home.path() / "tmp";
    std::filesystem::create_directories(folder);
    return folder;
  }
  platform::UserDefaults suite() const { return platform::UserDefaults::suite(paths(), Constants::appGroupIdentifier); }

  // The keys `orvale-share` writes for `kind`, with `key` = `value` beside them.
  void handOff(const std::string& kind, const std::string& key = {}, const std::string& value = {}) {
    auto d = suite();
    d.set(id, std::string(ShareContentConstants::pendingShareKey));
    d.set(kind, std::string(ShareContentConstants::contentTypeKey));
    if (!key.empty()) d.set(value, key);
    d.set(1.0e9, std::string(ShareContentConstants::timestampKey));
  }
  std::filesystem::path writeShared(const std::string& name, std::string_view bytes) {
    auto file = sharedFolder() / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // A silent 16 kHz WAV of exactly `samples` samples, in the shared folder as "<id>.wav".
  std::filesystem::path sharedWAV(std::size_t samples, const std::string& name = {}) {
    auto made = AudioUtils::saveAsWAV(platform::Bytes(samples * 2, 0), 16000, "fixture_", temporary());
    auto file = sharedFolder() / (name.empty() ? id + ".wav" : name);
    std::filesystem::rename(made, file);
    return file;
  }

  ShareImportViewModel::Dependencies dependencies() {
    ShareImportViewModel::Dependencies d;
    d.settings = settings.get();
    d.paths = paths();
    d.providers = providers;
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    auto scripted = run;
    d.makeRun = [scripted](const PowerMode&, std::optional<platform::UUID> context) -> std::shared_ptr<ShareImportPowerModeRun> {
      scripted->contexts.push_back(context);
      return scripted;
    };
    d.recognizeText = recognizeText;
    d.fetchURL = fetchURL;
    d.temporaryFolder = temporary();
    d.clock = &settingsHome.clock;
    d.log = settingsHome.log.logger();
    d.executor = io.get_executor();
    return d;
  }
  std::shared_ptr<ShareImportViewModel> make(std::optional<SharedContentType> type) {
    auto model = ShareImportViewModel::make(id, type, dependencies());
    settle(*model);
    return model;
  }
  // Runs the loop until the model is no longer loading nor working (or 120 s went by); with
  // `moveClock`, the clock moves on by that much whenever something sleeps on it (a job's polls).
  void settle(ShareImportViewModel& model, std::optional<platform::Clock::Duration> moveClock = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do {
      io.restart();
      io.run_for(std::chrono::milliseconds(5));
      if (moveClock && settingsHome.clock.pendingSleepers() > 0) settingsHome.clock.advance(*moveClock);
    } while ((model.state.get().kind == ShareImportState::Kind::loading || model.isWorking()) &&
             std::chrono::steady_clock::now() < deadline);
  }
  bool temporaryIsEmpty() const { return std::filesystem::is_empty(temporary()); }

  // The pool's last completions reach the loop before it goes.
  ~ShareImportHome() {
    for (int i = 0; i < 20; ++i) {
      io.restart();
      io.run_for(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace orvale::testing
