#pragma once
// One import of content handed over by `orvale-share`: reads the hand-off (the app-group keys
// and the item's file in `shared_content`), carries the item through its states (loading,
// ready, transcription or text extraction, output choice, the Power Mode run, history), and
// removes the hand-off when the screen is left.
//
// The hand-off is outside input: the keys are read only while "pendingShareContentId" names
// this import's id, and a file only when it is a regular file named exactly "<id>.<ext>" in the
// shared folder. The model owns its work: one task at a time, whose every service call is
// cancelled by `leave()` (or `cancelWork()`), after which the task delivers, saves and executes
// nothing. Every temporary file a transcription makes is removed on every path.
//
// Main-loop object held in a shared_ptr (`make`).

#include "app/dictation/RunToken.h"
#include "app/share/ShareImportPowerModeRun.h"
#include "app/share/ShareImportState.h"
#include "core/knowledge/URLContentFetcher.h"
#include "core/models/ConversationContext.h"
#include "core/models/LogEntry.h"
#include "core/models/PowerMode.h"
#include "core/models/PowerModeResult.h"
#include "core/models/SharedContentType.h"
#include "core/models/SpeakerSegment.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/text/Dates.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

class DictationRecordStore;
class ProviderFactoryProtocol;
class RemoteConfigManager;
class SharedSettings;

class ShareImportViewModel final : public platform::ObservableObject,
                                   public std::enable_shared_from_this<ShareImportViewModel> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  static constexpr const char* kLogCategory = "ShareImport";
  static constexpr int kCompressionBitRate = 32'000;
  static constexpr double kGoogleChunkSeconds = 55;

  // Every service the import uses; each left out is the app's own.
  struct Dependencies {
    SharedSettings* settings = nullptr;                     // SharedSettings::shared()
    std::optional<platform::ContainerPaths> paths;          // ContainerPaths::shared()
    std::shared_ptr<ProviderFactoryProtocol> providers;     // a ProviderFactory over the settings
    DictationRecordStore* records = nullptr;                // the app's record store
    const RemoteConfigManager* catalogue = nullptr;         // RemoteConfigManager::shared()
    // The run of a mode with the context the screen shows (none when none is chosen); the
    // orchestrator when empty.
    std::function<std::shared_ptr<ShareImportPowerModeRun>(const PowerMode&, std::optional<platform::UUID>)> makeRun;
    // English text recognition at the accurate level, on the shared pool; "" when the picture
    // holds no legible text.
    std::function<boost::asio::awaitable<std::string>(std::filesystem::path)> recognizeText;
    // The web page's text and title (http and https only; 30 s idle limit); an empty text when
    // the page holds none.
    std::function<boost::asio::awaitable<URLFetchResult>(std::string)> fetchURL;
    std::optional<std::filesystem::path> temporaryFolder;  // where compressed copies and chunks go
    platform::Clock* clock = nullptr;                        // the system clock
    Logger log;                                              // the shared log
    std::optional<boost::asio::any_io_executor> executor;    // the main loop
  };

  // Made and loading at once (`loadContent`).
  static std::shared_ptr<ShareImportViewModel> make(std::string shareId, std::optional<SharedContentType> contentType,
                                                    Dependencies deps);
  ~ShareImportViewModel() override;
  ShareImportViewModel(const ShareImportViewModel&) = delete;
  ShareImportViewModel& operator=(const ShareImportViewModel&) = delete;

  // --- Published, for the screen ---
  platform::Published<ShareImportState> state{this, {}};
  platform::Published<std::optional<PowerMode>> selectedPowerMode{this, std::nullopt};
  platform::Published<std::string> extractedText{this, {}};
  platform::Published<std::optional<PowerModeResult>> result{this, std::nullopt};
  platform::Published<SharedContentType> contentType{this, SharedContentType::audio};
  platform::Published<std::string> contentFileName{this, {}};
  platform::Published<std::optional<std::string>> contentPreview{this, std::nullopt};
  platform::Published<double> audioDuration{this, 0};
  platform::Published<std::set<platform::UUID>> selectedOutputActions{this, {}};
  platform::Published<std::optional<platform::UUID>> selectedContextId{this, std::nullopt};
  platform::Published<bool> enableDiarization{this, false};
  platform::Published<std::optional<int>> expectedSpeakerCount{this, std::nullopt};
  platform::Published<TranscriptionPhase> transcriptionPhase{this, {}};
  platform::Published<int> currentChunk{this, 0};
  platform::Published<int> totalChunks{this, 0};
  platform::Published<std::optional<platform::Date>> transcriptionStartTime{this, std::nullopt};
  platform::Published<std::string> extractionStatus{this, {}};
  // Which provider choices of the Power Mode run could not serve and what served instead.
  platform::Published<std::vector<std::string>> providerNotices{this, {}};

  const std::string& shareId() const { return shareId_; }
  const std::optional<std::filesystem::path>& contentFileURL() const { return contentFileURL_; }
  const std::optional<std::string>& sourceURL() const { return sourceURL_; }
  const std::optional<platform::UUID>& rawTranscriptionRecordId() const { return rawTranscriptionRecordId_; }
  SharedSettings& settings() const { return settings_; }

  // --- Read by the screen ---
  bool supportsDiarization() const;
  std::string formattedDuration() const;  // "%d:%02d"
  std::optional<ConversationContext> selectedContext() const;
  // The active Power Modes that accept the kind, or all active ones when none does.
  std::vector<PowerMode> availablePowerModes() const;
  // "\n**Speaker A:** Hello there \n**Speaker B:** Hi", trimmed.
  static std::string formatDiarizedTranscript(const std::vector<SpeakerSegment>& segments);
  // The first 200 characters, then "..." when there are more.
  static std::string previewOf(const std::string& text);

  void toggleOutputAction(const platform::UUID& id);
  void preselectEnabledOutputActions();

  // --- The screen's two runs: each starts the model's one task (a running one is ended) ---
  void startProcessing();      // processContent()
  void startPowerModeRun();    // processWithPowerMode()
  bool isWorking() const { return working_; }
  // Ends the running task: what it awaits is cancelled and it changes nothing afterwards.
  void cancelWork();
  // Leaving the screen (Cancel, Done, Dismiss, or the sheet closed by a swipe): ends the task,
  // then, once it has stopped, removes the hand-off.
  void leave();

  // --- The steps, awaited by the tasks (and by tests) ---
  boost::asio::awaitable<void> processContent();
  boost::asio::awaitable<void> transcribeAudio();
  boost::asio::awaitable<void> extractTextFromImage();
  boost::asio::awaitable<void> fetchURLContent();
  boost::asio::awaitable<void> extractTextFromPDF();
  boost::asio::awaitable<void> processWithPowerMode();
  // Writes the transcript record; false when it could not be saved.
  bool saveRawTranscriptionToHistory();
  // Writes the Power Mode record, then deletes the transcript record once the new one is stored.
  bool savePowerModeResultToHistory(const PowerMode& powerMode, const PowerModeResult& result);
  // Removes this import's files (`<id>.<ext>`, `<id>.txt`) and, while the hand-off is still
  // this import's, the six keys.
  void cleanupSharedContent();

  struct MadeByMake {};
  ShareImportViewModel(MadeByMake, std::string shareId, std::optional<SharedContentType> contentType, Dependencies deps);

private:
  void loadContent();
  void loadAudio();
  void loadText();
  void loadImage();
  void loadURL();
  void loadPDF();
  // The item's file, or nothing after setting the error of `kind`.
  std::optional<std::filesystem::path> findContentFile(const std::string& notFound);
  // A hand-off key's string, only while the pending hand-off is this import's.
  std::optional<std::string> handOffString(std::string_view key) const;
  std::filesystem::path sharedFolder() const;
  std::optional<Language> transcriptionLanguage() const;
  void startTask(boost::asio::awaitable<void> (ShareImportViewModel::*step)());
  // Whether the task that began as `run` may still change the model.
  bool stillCurrent(int run) const { return token_.isCurrent(run); }
  void log(std::string message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  void historyChanged();

  std::string shareId_;
  SharedSettings& settings_;
  platform::ContainerPaths paths_;
  std::shared_ptr<ProviderFactoryProtocol> providers_;
  DictationRecordStore* records_;
  const RemoteConfigManager* catalogue_;
  std::function<std::shared_ptr<ShareImportPowerModeRun>(const PowerMode&, std::optional<platform::UUID>)> makeRun_;
  std::function<boost::asio::awaitable<std::string>(std::filesystem::path)> recognizeText_;
  std::function<boost::asio::awaitable<URLFetchResult>(std::string)> fetchURL_;
  std::optional<std::filesystem::path> temporaryFolder_;
  platform::Clock& clock_;
  Logger log_;
  boost::asio::any_io_executor executor_;

  std::optional<platform::UUID> rawTranscriptionRecordId_;
  std::optional<std::filesystem::path> contentFileURL_;
  std::optional<std::string> sourceURL_;
  std::shared_ptr<ShareImportPowerModeRun> orchestrator_;
  RunToken token_;
  int run_ = -1;  // the run of the task now working
  bool working_ = false;
  bool cleanupWhenStopped_ = false;
};

}  // namespace orvale
