/*
 * Carries one shared item, known by its id, from the app group's folder or stored keys through
 * text extraction and a Power Mode run into the history. The loaders set state to ready or error;
 * startProcessing then fills extractedText and moves to selectOutput, and startPowerModeRun turns
 * that text into a result. Both go through startTask, which takes a run number from token_. After
 * a wait a step checks that number and returns without touching state if its run has ended. The
 * shared file stays until cleanupSharedContent, which leave postpones while a task is still
 * working.
 */
#include "app/share/ShareImportViewModel.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/knowledge/ExceptionText.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/navigation/ShareHandOffInbox.h"
#include "app/share/ShareImportRecords.h"
#include "core/Constants.h"
#include "core/knowledge/ImageOCRService.h"
#include "core/knowledge/PDFTextExtractor.h"
#include "core/models/DiarizedTranscriptionResult.h"
#include "core/models/ShareContentConstants.h"
#include "core/networking/URLComponents.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/services/SharedLogManager.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/audio/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace orvale {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Removes the files a transcription made, whatever way it ends; never the shared file.
struct ShareImportTemporaryFiles {
  // A path is added as soon as its file has been made, before the check for cancellation, so a
  // cancelled transcription cleans up as well.
  std::vector<fs::path> files;
  fs::path keep;
  ~ShareImportTemporaryFiles() {
    for (const auto& f : files) {
      // The error_code overload reports a failed removal without throwing, which a destructor must
      // not do; the remaining files still get their turn.
      std::error_code ec;
      if (f != keep) fs::remove(f, ec);
    }
  }
};

}  // namespace

// Loading has to wait until a shared_ptr owns the model. In the constructor weak_from_this would
// still be empty, and the audio and PDF loaders would finish without ever setting a state.
std::shared_ptr<ShareImportViewModel> ShareImportViewModel::make(std::string shareId, std::optional<SharedContentType> contentType,
                                                                 Dependencies deps) {
  auto model = std::make_shared<ShareImportViewModel>(MadeByMake{}, std::move(shareId), contentType, std::move(deps));
  model->loadContent();
  return model;
}

// A dependency that is not given falls back to the shared instance or the system's. The default
// factory is built from settings_, so the header must declare settings_ before providers_: members
// are initialised in declaration order.
ShareImportViewModel::ShareImportViewModel(MadeByMake, std::string shareId, std::optional<SharedContentType> type,
                                           Dependencies deps)
    : shareId_(std::move(shareId)),
      settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      paths_(deps.paths ? *deps.paths : platform::ContainerPaths::shared()),
      providers_(deps.providers ? std::move(deps.providers) : std::make_shared<ProviderFactory>(settings_)),
      records_(deps.records ? deps.records : &CoreDataRecordStore::shared()),
      catalogue_(deps.catalogue ? deps.catalogue : &RemoteConfigManager::shared()),
      makeRun_(std::move(deps.makeRun)),
      recognizeText_(std::move(deps.recognizeText)),
      fetchURL_(std::move(deps.fetchURL)),
      temporaryFolder_(std::move(deps.temporaryFolder)),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(std::move(deps.log)),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()) {
  // The lambda keeps a plain this, which is enough because it is stored in the model itself and
  // called from there.
  if (!makeRun_)
    makeRun_ = [this](const PowerMode& mode, std::optional<platform::UUID> context) {
      return ShareImportPowerModeRun::orchestrated(mode, settings_, context, providers_);
    };
  if (!recognizeText_)
    recognizeText_ = [](fs::path file) -> asio::awaitable<std::string> {
      // The recogniser is a local of the coroutine, so it lives until the awaited recognition is
      // over. Errors other than noTextDetected pass on to extractTextFromImage, which puts "OCR
      // failed: " before them.
      ImageOCRService ocr({ImageOCRService::RecognitionLanguage::english}, ImageOCRService::RecognitionLevel::accurate);
      try {
        co_return co_await ocr.extractText(std::move(file));
      } catch (const OCRError& e) {
        // A picture without legible text is no failure of the recogniser: the import says so
        // as it says it for an empty result.
        if (e.kind() != OCRError::Kind::noTextDetected) throw;
      }
      co_return std::string();
    };
  if (!fetchURL_)
    fetchURL_ = [](std::string url) -> asio::awaitable<URLFetchResult> {
      URLContentFetcher fetcher(URLContentFetcher::defaultTimeoutInterval);
      try {
        co_return co_await fetcher.fetchContent(std::move(url));
      } catch (const URLFetchError& e) {
        // A page that came but holds no text was fetched: the import says it is empty.
        if (e.kind() != URLFetchError::Kind::noContent) throw;
      }
      // No title and no text: the name shown stays the host, and fetchURLContent ends with "No
      // content found at URL".
      co_return URLFetchResult{};
    };
  // Only a starting value: loadContent replaces it when the hand-off stored a type it can parse.
  if (type) contentType = *type;
}

// A task started by startTask holds a shared_ptr to the model until it finishes, so none is
// running here. The loaders hold weak pointers and simply find the model gone.
ShareImportViewModel::~ShareImportViewModel() { token_.end(); }

// --- The hand-off ---

fs::path ShareImportViewModel::sharedFolder() const {
  return paths_.home() / std::string(Constants::appGroupIdentifier) / std::string(ShareContentConstants::sharedContentDirectory);
}

// Reads one stored value of this share. Once the inbox holds the item its answer is final, even
// when the key is missing there. Otherwise the shared keys count only while the pending key is
// this id, so the name or type of another share can't end up on this one.
std::optional<std::string> ShareImportViewModel::handOffString(std::string_view key) const {
  try {
    auto defaults = platform::UserDefaults::suite(paths_, Constants::appGroupIdentifier);
    // The item the app took as its URL arrived, else the keys while they still name it.
    if (ShareHandOffInbox::value(defaults, shareId_, ShareContentConstants::pendingShareKey))
      return ShareHandOffInbox::value(defaults, shareId_, key);
    if (defaults.stringForKey(std::string(ShareContentConstants::pendingShareKey)) != shareId_) return std::nullopt;
    return defaults.stringForKey(std::string(key));
  } catch (const std::exception&) {
    return std::nullopt;  // no suite: no hand-off to read
  }
}

void ShareImportViewModel::loadContent() {
  // A missing or unknown stored type leaves the one the model was made with.
  if (auto kind = handOffString(ShareContentConstants::contentTypeKey))
    if (auto parsed = platform::fromRawValue<SharedContentType>(*kind)) contentType = *parsed;
  switch (contentType.get()) {
    case SharedContentType::audio: loadAudio(); break;
    case SharedContentType::text: loadText(); break;
    case SharedContentType::image: loadImage(); break;
    case SharedContentType::url: loadURL(); break;
    case SharedContentType::pdf: loadPDF(); break;
  }
}

// Finds the item's file for the audio, image and PDF loaders. On failure it has already set the
// error state, so callers just return. On success it remembers the path, which the processing
// steps and the clean-up use later.
std::optional<fs::path> ShareImportViewModel::findContentFile(const std::string& notFound) {
  try {
    (void)paths_.appGroupContainer(Constants::appGroupIdentifier);
  } catch (const std::exception&) {
    state = ShareImportState::error("Cannot access App Group container");
    return std::nullopt;
  }
  const fs::path folder = sharedFolder();
  std::error_code ec;
  // symlink_status does not follow links, so a link in place of the folder is refused like a
  // missing folder.
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) {
    state = ShareImportState::error("Cannot read shared content directory");
    return std::nullopt;
  }
  auto file = ShareContentConstants::findSharedFile(folder, shareId_);
  if (!file) {
    state = ShareImportState::error(notFound);
    return std::nullopt;
  }
  contentFileURL_ = *file;
  // The name the file had before it was shared, or else its name in the shared folder.
  contentFileName = handOffString(ShareContentConstants::originalFilenameKey).value_or(file->filename().string());
  return file;
}

void ShareImportViewModel::loadAudio() {
  auto file = findContentFile("Audio file not found");
  if (!file) return;
  // Held weakly so that a slow read of the length does not keep a closed import alive.
  std::weak_ptr<ShareImportViewModel> weak = weak_from_this();
  asio::co_spawn(
      executor_,
      [weak, file = *file]() -> asio::awaitable<void> {
        double seconds = 0;
        try {
          seconds = co_await platform::runBlocking([file] { return platform::audioDurationSeconds(file); });
        } catch (const std::exception&) {
          seconds = 0;  // unreadable audio is still ready, without a length
        }
        auto self = weak.lock();
        // The length may arrive late. It is applied only while the model is still loading, so it
        // can't turn a later state back to ready.
        if (!self || self->state.get().kind != ShareImportState::Kind::loading) co_return;
        // 0 stands for an unknown length. transcribeAudio also compares this value with
        // kGoogleChunkSeconds, so with 0 only the size of the file can cause a split.
        self->audioDuration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        self->state = ShareImportState::of(ShareImportState::Kind::ready);
      },
      asio::detached);
}

void ShareImportViewModel::loadImage() {
  if (findContentFile("Image file not found")) state = ShareImportState::of(ShareImportState::Kind::ready);
}

void ShareImportViewModel::loadPDF() {
  auto file = findContentFile("PDF file not found");
  if (!file) return;
  std::weak_ptr<ShareImportViewModel> weak = weak_from_this();
  asio::co_spawn(
      executor_,
      [weak, file = *file]() -> asio::awaitable<void> {
        auto metadata = co_await platform::runBlocking([file] { return PDFTextExtractor::metadata(file); });
        auto self = weak.lock();
        if (!self || self->state.get().kind != ShareImportState::Kind::loading) co_return;
        // A PDF without metadata is ready all the same, with its file name and no page count. A
        // non-empty title replaces the file name.
        if (metadata) {
          self->contentPreview = platform::text::countText(metadata->pageCount, "page");
          if (metadata->title && !metadata->title->empty()) self->contentFileName = *metadata->title;
        }
        self->state = ShareImportState::of(ShareImportState::Kind::ready);
      },
      asio::detached);
}

void ShareImportViewModel::loadText() {
  // Stored text needs no file. An empty string counts as missing, and the "<id>.txt" file is tried
  // instead.
  if (auto inline_ = handOffString(ShareContentConstants::textContentKey); inline_ && !inline_->empty()) {
    extractedText = *inline_;
    contentFileName = std::string("Shared Text");
    contentPreview = previewOf(*inline_);
    state = ShareImportState::of(ShareImportState::Kind::ready);
    return;
  }
  try {
    (void)paths_.appGroupContainer(Constants::appGroupIdentifier);
  } catch (const std::exception&) {
    state = ShareImportState::error("Cannot access App Group container");
    return;
  }
  // Only "<id>.txt" itself, a regular file in the shared folder (never a link).
  auto path = ShareContentConstants::isValidItemIdentifier(shareId_) ? ShareContentConstants::sharedItemFilePath(sharedFolder(), shareId_ + ".txt") : std::nullopt;
  std::string text;
  // Stands when the id is invalid or no path was given, so both are reported as a missing file.
  int error = ENOENT;
  if (path) {
    // Cleared so that an error left over from an earlier call is not taken for this one's. If the
    // failed open sets nothing, ENOENT is reported.
    errno = 0;
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // Reaching the end of the file does not set bad(), so only a real read error becomes EIO. An
      // empty file loads as empty text.
      error = in.bad() ? EIO : 0;
    } else {
      error = errno ? errno : ENOENT;
    }
  }
  if (error != 0) {
    state = ShareImportState::error("Failed to load text: " + std::string(std::strerror(error)));
    return;
  }
  extractedText = text;
  contentFileName = handOffString(ShareContentConstants::originalFilenameKey).value_or("Shared Text");
  contentPreview = previewOf(text);
  state = ShareImportState::of(ShareImportState::Kind::ready);
}

// Checks and shows the address without fetching it; the request waits for fetchURLContent. A
// stored string without a scheme is refused as "URL not found".
void ShareImportViewModel::loadURL() {
  auto stored = handOffString(ShareContentConstants::sourceURLKey);
  const auto parts = stored ? URLComponents::parse(*stored) : URLComponents{};
  if (!stored || !parts.scheme) {
    state = ShareImportState::error("URL not found");
    return;
  }
  sourceURL_ = *stored;
  // An address without a host is shown whole instead.
  contentFileName = parts.host.value_or(*stored);
  contentPreview = *stored;
  state = ShareImportState::of(ShareImportState::Kind::ready);
}

// 200 characters come back unchanged; 201 give the first 200 and three dots, 203 in all.
std::string ShareImportViewModel::previewOf(const std::string& text) {
  if (platform::text::characterCount(text) <= 200) return text;
  return std::string(platform::text::prefix(text, 200)) + "...";
}

// --- What the screen reads ---

bool ShareImportViewModel::supportsDiarization() const {
  if (contentType.get() != SharedContentType::audio) return false;
  if (selectedPowerMode.get() && selectedPowerMode.get()->transcriptionProviderOverride)
    return selectedPowerMode.get()->transcriptionProviderOverride->providerType == ProviderType::cloud(AIProvider::assemblyAI);
  return settings_.providers().selectedTranscriptionProvider.get() == AIProvider::assemblyAI;
}

// Cuts off fractions and has no hours: 3725.9 s becomes "62:05". Infinity and NaN are ruled out
// first, because converting them to long is undefined.
std::string ShareImportViewModel::formattedDuration() const {
  const double d = audioDuration.get();
  const long seconds = std::isfinite(d) && d > 0 ? static_cast<long>(d) : 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld", seconds / 60, seconds % 60);
  return buffer;
}

// Looked up afresh on each call and returned as a copy. A context deleted since it was chosen
// counts as none.
std::optional<ConversationContext> ShareImportViewModel::selectedContext() const {
  if (!selectedContextId.get()) return std::nullopt;
  for (const auto& c : settings_.contexts.get())
    if (c.id == *selectedContextId.get()) return c;
  return std::nullopt;
}

// When no active mode accepts this type, the whole active list is offered, so the result is empty
// only if no mode is active.
std::vector<PowerMode> ShareImportViewModel::availablePowerModes() const {
  auto active = settings_.activePowerModes();
  std::vector<PowerMode> accepting;
  for (const auto& m : active)
    if (m.acceptsContentType(contentType.get())) accepting.push_back(m);
  return accepting.empty() ? active : accepting;
}

// Parts are joined by single spaces and a label begins with a newline, so a space stands before
// the line break: segments A "Hi.", A "Well?", B "Yes." give "**Speaker A:** Hi. Well? \n**Speaker
// B:** Yes." The newline before the first label is trimmed at the end.
std::string ShareImportViewModel::formatDiarizedTranscript(const std::vector<SpeakerSegment>& segments) {
  std::string joined;
  auto append = [&joined](const std::string& part) {
    if (!joined.empty()) joined += ' ';
    joined += part;
  };
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // A label where the speaker changes; one speaker's consecutive segments share it.
    if (i == 0 || segments[i].speaker != segments[i - 1].speaker) append("\n**Speaker " + segments[i].speaker + ":**");
    append(segments[i].text);
  }
  return std::string(platform::text::trimWhitespaceAndNewlines(joined));
}

void ShareImportViewModel::toggleOutputAction(const platform::UUID& id) {
  auto selected = selectedOutputActions.get();
  // erase returns how many ids it removed, so 0 means the action was not selected and is added.
  if (!selected.erase(id)) selected.insert(id);
  selectedOutputActions = std::move(selected);
}

// Replaces the selection rather than adding to it. The processing steps call it on reaching
// selectOutput, so choices made before that point are lost.
void ShareImportViewModel::preselectEnabledOutputActions() {
  if (!selectedPowerMode.get()) return;
  std::set<platform::UUID> enabled;
  for (const auto& a : selectedPowerMode.get()->outputActions)
    if (a.isEnabled) enabled.insert(a.id);
  selectedOutputActions = std::move(enabled);
}

// The chosen context comes first: its auto-detection gives no language at all, then its own
// default counts, and only then the dictation setting. No value means the provider is given no
// language, and the log says "auto".
std::optional<Language> ShareImportViewModel::transcriptionLanguage() const {
  if (auto context = selectedContext()) {
    if (context->autoDetectInputLanguage) return std::nullopt;
    if (context->defaultInputLanguage) return context->defaultInputLanguage;
  }
  return settings_.selectedDictationLanguage.get();
}

// --- The task ---

void ShareImportViewModel::startTask(asio::awaitable<void> (ShareImportViewModel::*step)()) {
  // Set before the step starts, because a step copies run_ at its beginning and later compares its
  // copy with the current run.
  run_ = token_.begin();
  working_ = true;
  // The step runs on a plain this. The completion handler below holds this pointer, which keeps
  // the model alive until the step has ended.
  auto self = shared_from_this();
  const int run = run_;
  // The handler ignores the exception it is given, so a step has to turn its failures into an
  // error state itself.
  asio::co_spawn(executor_, (self.get()->*step)(), [self, run](std::exception_ptr) {
    if (self->run_ != run) return;  // a later task took over
    // cancelWork leaves run_ alone, so a cancelled task still gets here, clears the flag and
    // carries out a clean-up that leave put off.
    self->working_ = false;
    if (self->cleanupWhenStopped_) self->cleanupSharedContent();
  });
}

void ShareImportViewModel::startProcessing() { startTask(&ShareImportViewModel::processContent); }
void ShareImportViewModel::startPowerModeRun() { startTask(&ShareImportViewModel::processWithPowerMode); }

// The state stays as it was, since a cancelled step returns without writing one. The orchestrator
// is told separately to stop its own work.
void ShareImportViewModel::cancelWork() {
  token_.end();
  if (orchestrator_) orchestrator_->cancel();
}

void ShareImportViewModel::leave() {
  cancelWork();
  // Removing the file at once could take it from under a transcription that is still reading it.
  if (working_)
    cleanupWhenStopped_ = true;  // once the cancelled task has let go of the file
  else
    cleanupSharedContent();
}

// --- Processing by kind ---

asio::awaitable<void> ShareImportViewModel::processContent() {
  if (!selectedPowerMode.get()) {
    state = ShareImportState::error("Please select a Power Mode");
    co_return;
  }
  switch (contentType.get()) {
    case SharedContentType::audio: co_await transcribeAudio(); break;
    case SharedContentType::text:
      // loadText has already filled extractedText, so shared text has nothing to extract.
      state = ShareImportState::of(ShareImportState::Kind::selectOutput);
      preselectEnabledOutputActions();
      break;
    case SharedContentType::image: co_await extractTextFromImage(); break;
    case SharedContentType::url: co_await fetchURLContent(); break;
    case SharedContentType::pdf: co_await extractTextFromPDF(); break;
  }
}

// Turns the shared audio into extractedText in one of four ways: a diarized job, a series of
// chunks, one WAV request for Google, or one request with the file as it is. Large audio for other
// providers is compressed first. Failures in the work itself meet in one catch block, and success
// saves the raw transcript before the screen moves on.
asio::awaitable<void> ShareImportViewModel::transcribeAudio() {
  using Phase = TranscriptionPhase::Kind;
  if (!contentFileURL_) {
    state = ShareImportState::error("No audio file loaded");
    co_return;
  }
  if (!selectedPowerMode.get()) {
    state = ShareImportState::error("Please select a Power Mode");
    co_return;
  }
  const int run = run_;
  // A copy, so that choosing another mode during a wait does not change the provider or hint of
  // this transcription.
  const PowerMode mode = *selectedPowerMode.get();
  state = ShareImportState::of(ShareImportState::Kind::transcribing);
  transcriptionPhase = TranscriptionPhase::of(Phase::preparing);
  transcriptionStartTime = clock_.now();
  // Both counts are cleared so that a new attempt does not show the progress of the last one.
  currentChunk = 0;
  totalChunks = 0;

  const auto& override = mode.transcriptionProviderOverride;
  const AIProvider selected = settings_.providers().selectedTranscriptionProvider.get();
  // An override settles the provider alone; the settings are consulted only without one.
  const bool google = override ? override->providerType == ProviderType::cloud(AIProvider::google) : selected == AIProvider::google;
  const bool assembly =
      override ? override->providerType == ProviderType::cloud(AIProvider::assemblyAI) : selected == AIProvider::assemblyAI;
  auto provider = override ? providers_->createTranscriptionProvider(override->providerType) : providers_->createTranscriptionProvider();
  if (!provider) {
    state = ShareImportState::error("No transcription provider configured");
    co_return;
  }

  const fs::path shared = *contentFileURL_;
  // Lives in the coroutine's frame outside the try, so its destructor runs on each return below,
  // after success, failure or cancellation. The shared path is passed as the one to keep.
  ShareImportTemporaryFiles made{{}, shared};
  // Stays empty without an instruction and vocabulary. The instruction "Summarise it" with the
  // words Orvale and Tethra gives "Summarise it. Orvale, Tethra".
  std::optional<std::string> hint;
  {
    std::vector<std::string> parts;
    if (!mode.instruction.empty()) parts.push_back(mode.instruction);
    if (auto context = selectedContext()) {
      auto words = context->transcriptionVocabulary();
      if (!words.empty()) {
        std::string joined;
        for (const auto& w : words) joined += (joined.empty() ? "" : ", ") + w;
        parts.push_back(joined);
      }
    }
    for (const auto& p : parts) hint = hint ? *hint + ". " + p : p;
  }
  const auto language = transcriptionLanguage();
  const std::string languageText = language ? std::string(platform::rawValue(*language)) : "auto";

  std::string text;
  try {
    fs::path working = shared;
    // Google is left out here; its audio is split or converted to WAV further down. From here on
    // working is the compressed copy, or the shared file itself.
    if (!google && AudioUtils::shouldCompress(shared)) {
      transcriptionPhase = TranscriptionPhase::of(Phase::compressing);
      working = co_await token_.guard(AudioUtils::compressForTranscription(shared, kCompressionBitRate, temporaryFolder_));
      made.files.push_back(working);
      if (!stillCurrent(run)) co_return;
    }
    // Null when the provider can't separate speakers; the audio then takes one of the ordinary
    // ways below.
    auto diarizing = std::dynamic_pointer_cast<DiarizationProvider>(provider);
    if (assembly && enableDiarization.get() && diarizing) {
      // This branch comes before the test for chunks, so diarized audio goes out whole and its
      // labels come from a single job.
      totalChunks = 1;
      currentChunk = 1;
      transcriptionPhase = TranscriptionPhase::transcribing(1, 1);
      log("📝 Transcribing with diarization... (language: " + languageText + ")", LogEntry::LogLevel::debug);
      auto diarized = co_await token_.guard(
          diarizing->transcribeWithDiarization(working, language, hint, expectedSpeakerCount.get()));
      if (!stillCurrent(run)) co_return;
      // Without speaker data the plain text is used, so the transcript is kept even if the labels
      // are missing.
      text = diarized.diarization ? formatDiarizedTranscript(diarized.diarization->segments) : diarized.text;
    } else if (AudioUtils::needsChunking(working) || (google && audioDuration.get() > kGoogleChunkSeconds)) {
      transcriptionPhase = TranscriptionPhase::of(Phase::splitting);
      // Google's chunks are limited by length as well as size: 240 s at 55 s a chunk make four
      // full ones and one of 20 s. The other providers pass no length.
      auto chunks = co_await token_.guard(AudioUtils::splitIntoChunks(
          working, AudioUtils::sizeLimitBytes, google, google ? std::optional<double>(kGoogleChunkSeconds) : std::nullopt,
          temporaryFolder_));
      // The split may hand back its input as a chunk. The shared file must not be listed for
      // removal, and a compressed copy is listed already.
      for (const auto& c : chunks)
        if (c != working && c != shared) made.files.push_back(c);
      if (!stillCurrent(run)) co_return;
      totalChunks = static_cast<int>(chunks.size());
      std::vector<std::string> texts;
      // One chunk at a time and in order. The first failure leaves through the catch block, so the
      // texts gathered so far are dropped and extractedText is not touched.
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        currentChunk = static_cast<int>(i + 1);
        transcriptionPhase = TranscriptionPhase::transcribing(currentChunk, totalChunks);
        log("📝 Transcribing chunk " + std::to_string(i + 1) + "/" + std::to_string(chunks.size()) +
            "... (language: " + languageText + ")", LogEntry::LogLevel::debug);
        texts.push_back(co_await token_.guard(provider->transcribe(chunks[i], language, hint)));
        if (!stillCurrent(run)) co_return;
      }
      transcriptionPhase = TranscriptionPhase::of(Phase::combining);
      for (std::size_t i = 0; i < texts.size(); ++i) text += (i == 0 ? "" : " ") + texts[i];
    } else if (google) {
      totalChunks = 1;
      currentChunk = 1;
      transcriptionPhase = TranscriptionPhase::transcribing(1, 1);
      // A short recording is converted whatever format it was shared in, and the request gets the
      // WAV copy.
      auto wav = co_await token_.guard(AudioUtils::convertToWAV(working, temporaryFolder_));
      made.files.push_back(wav);
      if (!stillCurrent(run)) co_return;
      text = co_await token_.guard(provider->transcribe(wav, language, hint));
      if (!stillCurrent(run)) co_return;
    } else {
      totalChunks = 1;
      currentChunk = 1;
      transcriptionPhase = TranscriptionPhase::transcribing(1, 1);
      text = co_await token_.guard(provider->transcribe(working, language, hint));
      if (!stillCurrent(run)) co_return;
    }
  } catch (...) {
    if (!stillCurrent(run)) co_return;  // ended by the screen: nothing more to say
    // The chunk counts are left alone, so a failure in the third of five still reads 3 and 5.
    state = ShareImportState::error("Transcription failed: " + exceptionText(std::current_exception()));
    co_return;
  }

  transcriptionPhase = TranscriptionPhase::of(Phase::complete);
  // Must come before the save, which reads extractedText for the record. The vocabulary is applied
  // to the joined text, so it also sees words on both sides of a chunk border.
  extractedText = settings_.applyVocabulary(text);
  saveRawTranscriptionToHistory();
  state = ShareImportState::of(ShareImportState::Kind::selectOutput);
  preselectEnabledOutputActions();
}

// Leaves the recognised text for the Power Mode run. Only the file's path is handed to
// recognizeText_, so a replacement given in the dependencies has to open the file itself.
asio::awaitable<void> ShareImportViewModel::extractTextFromImage() {
  if (!contentFileURL_) {
    state = ShareImportState::error("No image file loaded");
    co_return;
  }
  const int run = run_;
  state = ShareImportState::of(ShareImportState::Kind::extracting);
  extractionStatus = std::string("Extracting text via OCR...");
  std::string text;
  try {
    text = co_await token_.guard(recognizeText_(*contentFileURL_));
  } catch (...) {
    if (!stillCurrent(run)) co_return;
    state = ShareImportState::error("OCR failed: " + exceptionText(std::current_exception()));
    co_return;
  }
  if (!stillCurrent(run)) co_return;
  // Stored even when empty, so that text from an earlier attempt does not stay behind the error.
  extractedText = text;
  if (text.empty()) {
    state = ShareImportState::error("No text found in image");
    co_return;
  }
  state = ShareImportState::of(ShareImportState::Kind::selectOutput);
  preselectEnabledOutputActions();
}

asio::awaitable<void> ShareImportViewModel::fetchURLContent() {
  if (!sourceURL_) {
    state = ShareImportState::error("No URL loaded");
    co_return;
  }
  const int run = run_;
  state = ShareImportState::of(ShareImportState::Kind::extracting);
  extractionStatus = std::string("Fetching web content...");
  URLFetchResult fetched;
  try {
    fetched = co_await token_.guard(fetchURL_(*sourceURL_));
  } catch (...) {
    if (!stillCurrent(run)) co_return;
    state = ShareImportState::error("Failed to fetch URL: " + exceptionText(std::current_exception()));
    co_return;
  }
  if (!stillCurrent(run)) co_return;
  extractedText = fetched.text;
  // The page's title takes the place of the host name that loadURL showed.
  if (fetched.title) contentFileName = *fetched.title;
  if (fetched.text.empty()) {
    state = ShareImportState::error("No content found at URL");
    co_return;
  }
  state = ShareImportState::of(ShareImportState::Kind::selectOutput);
  preselectEnabledOutputActions();
}

asio::awaitable<void> ShareImportViewModel::extractTextFromPDF() {
  if (!contentFileURL_) {
    state = ShareImportState::error("No PDF file loaded");
    co_return;
  }
  const int run = run_;
  state = ShareImportState::of(ShareImportState::Kind::extracting);
  extractionStatus = std::string("Extracting text from PDF...");
  std::string text;
  try {
    text = co_await token_.guard(PDFTextExtractor::extractTextInBackground(*contentFileURL_));
  } catch (...) {
    if (!stillCurrent(run)) co_return;
    // The extractor's own text already begins "PDF extraction failed: " for a failed read.
    auto description = exceptionText(std::current_exception());
    const std::string prefix = "PDF extraction failed: ";
    // "PDF extraction failed: locked" stays as it is, while "locked" alone gets the prefix.
    state = ShareImportState::error(description.starts_with(prefix) ? description : prefix + description);
    co_return;
  }
  if (!stillCurrent(run)) co_return;
  extractedText = text;
  if (text.empty()) {
    state = ShareImportState::error("No text found in PDF");
    co_return;
  }
  state = ShareImportState::of(ShareImportState::Kind::selectOutput);
  preselectEnabledOutputActions();
}

// --- The Power Mode run and the history ---

asio::awaitable<void> ShareImportViewModel::processWithPowerMode() {
  if (!selectedPowerMode.get()) {
    state = ShareImportState::error("No Power Mode selected");
    co_return;
  }
  // Also catches a shared text file that was empty, since loadText reports such a file as ready.
  if (extractedText.get().empty()) {
    state = ShareImportState::error("No extracted text");
    co_return;
  }
  const int run = run_;
  const PowerMode mode = *selectedPowerMode.get();
  state = ShareImportState::of(ShareImportState::Kind::processing);
  // Notices of an earlier run must not appear beside this one.
  providerNotices = std::vector<std::string>{};
  // The context the screen shows: a chosen one that still exists, else none.
  const auto context = selectedContext();
  orchestrator_ = makeRun_(mode, context ? std::optional(context->id) : std::nullopt);
  // cancelWork reaches the run through the member. The local pointer keeps this run's object alive
  // even if a later run replaces the member.
  auto orchestrator = orchestrator_;
  try {
    co_await token_.guard(orchestrator->processExistingText(extractedText.get(), selectedOutputActions.get()));
  } catch (...) {
    // While the run is current a throw is not reported here: the outcome is read from the
    // orchestrator below, either its result or its error message.
    if (!stillCurrent(run)) co_return;
  }
  if (!stillCurrent(run)) co_return;  // ended by the screen: nothing is saved
  providerNotices = orchestrator->providerNotices();
  if (auto current = orchestrator->currentResult()) {
    result = *current;
    // Saved before the state says complete. The return value is not used, so a failed save still
    // shows the result.
    savePowerModeResultToHistory(mode, *current);
    state = ShareImportState::of(ShareImportState::Kind::complete);
    co_return;
  }
  state = ShareImportState::error(orchestrator->errorMessage().value_or("Processing failed - no result returned"));
}

namespace {

// Gathers what a history record needs at the moment of saving. The context and the chosen
// providers are read now, so a change made since the work started shows in the record.
ShareImportRecordInput shareImportInput(const ShareImportViewModel& model, const PowerMode& mode, const SharedSettings& settings,
                                        std::optional<Language> language, platform::Date now) {
  ShareImportRecordInput in;
  in.powerMode = mode;
  in.context = model.selectedContext();
  in.language = language;
  in.extractedText = model.extractedText.get();
  // Text, images, links and PDFs have no length, so they are recorded with 0.
  in.audioDuration = model.contentType.get() == SharedContentType::audio ? model.audioDuration.get() : 0;
  in.selectedTranscriptionProvider = settings.providers().selectedTranscriptionProvider.get();
  in.selectedFormattingProvider = settings.providers().selectedFormattingProvider.get();
  in.now = now;
  return in;
}

// Four decimals, because two would show small amounts as zero: 0.00123 becomes "0.0012".
std::string shareImportCostText(double cost) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", cost);
  return buffer;
}

}  // namespace

// Runs after a failed save too. The app group's copy is brought up to date before the trigger
// changes, so whatever reacts to the trigger comes after the sync.
void ShareImportViewModel::historyChanged() {
  settings_.syncRecentHistoryToAppGroup();
  settings_.transcriptionHistoryUpdateTrigger = clock_.now();
}

// Stores the transcript before any Power Mode has run on it, so it survives if that run fails or
// is never started. transcribeAudio ignores the result: a failed save does not stop the import.
bool ShareImportViewModel::saveRawTranscriptionToHistory() {
  if (!selectedPowerMode.get()) return false;
  const auto started = transcriptionStartTime.get();
  // Counted from the start of transcribeAudio, so compressing and splitting are included. Without
  // a start time it is 0.
  const double elapsed =
      started ? std::chrono::duration<double>(clock_.now() - *started).count() : 0;
  const auto record = ShareImportRecords::transcript(
      shareImportInput(*this, *selectedPowerMode.get(), settings_, transcriptionLanguage(), clock_.now()), elapsed, *catalogue_);
  const bool saved = records_->saveTranscription(record);
  historyChanged();
  if (!saved) return false;
  // Remembered only after a successful save, because savePowerModeResultToHistory deletes the
  // record with this id.
  rawTranscriptionRecordId_ = record.id;
  log("Raw transcription saved to history (id: " + record.id.uuidString() + ", cost: $" +
      shareImportCostText(record.estimatedCost.value_or(0)) + ")");
  return true;
}

// Puts the finished result in the place of the raw transcript. If the save fails the transcript
// record stays; imports other than audio have none to delete.
bool ShareImportViewModel::savePowerModeResultToHistory(const PowerMode& powerMode, const PowerModeResult& powerModeResult) {
  const auto record = ShareImportRecords::powerModeResult(
      shareImportInput(*this, powerMode, settings_, transcriptionLanguage(), clock_.now()), powerModeResult, *catalogue_);
  // Saved first: the transcript record goes only once its replacement is stored.
  const bool saved = records_->saveTranscription(record);
  if (saved && rawTranscriptionRecordId_) records_->deleteTranscription(*rawTranscriptionRecordId_);
  historyChanged();
  if (saved)
    log("Power Mode result saved to history (cost: $" + shareImportCostText(record.estimatedCost.value_or(0)) + ")");
  return saved;
}

void ShareImportViewModel::cleanupSharedContent() {
  // Cleared first, so the handler of a later task does not start the clean-up again.
  cleanupWhenStopped_ = false;
  const fs::path folder = sharedFolder();
  std::error_code ec;
  // Removed by its remembered path; the error code is ignored, so a file that is already gone does
  // no harm.
  if (contentFileURL_) fs::remove(*contentFileURL_, ec);
  if (ShareContentConstants::isValidItemIdentifier(shareId_)) {
    // Every file of this id: the item's own and a long text's "<id>.txt".
    while (auto file = ShareContentConstants::findSharedFile(folder, shareId_)) {
      // Without this break a file that can't be removed would be found again and again and the
      // loop would not end.
      if (!fs::remove(*file, ec)) break;
    }
  }
  try {
    // The files are gone by now, so a suite that can't be opened leaves only the stored keys
    // behind.
    auto defaults = platform::UserDefaults::suite(paths_, Constants::appGroupIdentifier);
    ShareHandOffInbox::release(defaults, shareId_);
    // A newer hand-off's keys are not this import's to remove.
    // The pending key last: a share waiting for the keys writes the next item's once it is gone.
    if (defaults.stringForKey(std::string(ShareContentConstants::pendingShareKey)) == shareId_) {
      for (auto key : {ShareContentConstants::contentTypeKey, ShareContentConstants::originalFilenameKey, ShareContentConstants::timestampKey, ShareContentConstants::sourceURLKey,
                       ShareContentConstants::textContentKey, ShareContentConstants::pendingShareKey})
        defaults.removeObject(std::string(key));
    }
  } catch (const std::exception&) {
  }
}

void ShareImportViewModel::log(std::string message, LogEntry::LogLevel level) const {
  try {
    if (log_)
      log_(std::move(message), kLogCategory, level);
    else
      SharedLogManager::logDetached(std::move(message), kLogCategory, level);
  } catch (...) {
    // Logging never fails the import.
  }
}

}  // namespace orvale
