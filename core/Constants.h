#pragma once
// The names through which the app, the keyboard, the widget and the share extension meet:
// the app group, the keys of the shared defaults suite, the Darwin notification names, the
// URL scheme and hosts, the bundle identifiers, the default service endpoints, the Tethra
// session lengths and the limits of a recording. A name that one process writes and another
// reads is taken from here; changing a value breaks the channel between the processes and
// orphans data already stored under the old name. Every value is exact and case-sensitive.

#include "platform/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::Constants {

inline constexpr std::string_view appGroupIdentifier = "group.marrowfield.orvale";
inline constexpr std::string_view keyboardBundleID = "marrowfield.Orvale.OrvaleKeyboard";
inline constexpr std::string_view urlScheme = "orvale";

// Keys of the shared defaults suite. API keys themselves live only in the keychain: the
// *APIKey members name the entry, never hold a value.
namespace Keys {
  inline constexpr std::string_view hasCompletedOnboarding = "hasCompletedOnboarding";
  inline constexpr std::string_view configuredAIProviders = "configuredAIProviders";
  inline constexpr std::string_view selectedTranscriptionProvider = "selectedTranscriptionProvider";
  inline constexpr std::string_view selectedTranslationProvider = "selectedTranslationProvider";
  inline constexpr std::string_view selectedFormattingProvider = "selectedFormattingProvider";
  inline constexpr std::string_view selectedPowerModeProvider = "selectedPowerModeProvider";
  inline constexpr std::string_view openAIAPIKey = "openAIAPIKey";
  inline constexpr std::string_view anthropicAPIKey = "anthropicAPIKey";
  inline constexpr std::string_view elevenLabsAPIKey = "elevenLabsAPIKey";
  inline constexpr std::string_view deepgramAPIKey = "deepgramAPIKey";
  inline constexpr std::string_view ollamaEndpoint = "ollamaEndpoint";
  inline constexpr std::string_view selectedMode = "selectedMode";
  inline constexpr std::string_view selectedTargetLanguage = "selectedTargetLanguage";
  inline constexpr std::string_view isTranslationEnabled = "isTranslationEnabled";
  inline constexpr std::string_view selectedDictationLanguage = "selectedDictationLanguage";
  inline constexpr std::string_view autoReturnEnabled = "autoReturnEnabled";
  inline constexpr std::string_view lastTranscription = "lastTranscription";
  inline constexpr std::string_view transcriptionHistory = "transcriptionHistory";
  inline constexpr std::string_view vocabulary = "vocabulary";
  inline constexpr std::string_view customTemplates = "customTemplates";
  inline constexpr std::string_view contexts = "contexts";
  inline constexpr std::string_view activeContextId = "activeContextId";
  inline constexpr std::string_view powerModes = "powerModes";
  inline constexpr std::string_view historyMemory = "historyMemory";
  inline constexpr std::string_view globalMemory = "globalMemory";
  inline constexpr std::string_view globalMemoryEnabled = "globalMemoryEnabled";
  inline constexpr std::string_view globalMemoryLimit = "globalMemoryLimit";
  inline constexpr std::string_view powerModeStreamingEnabled = "powerModeStreamingEnabled";
  inline constexpr std::string_view transcriptionStreamingEnabled = "transcriptionStreamingEnabled";
  inline constexpr std::string_view lastGlobalMemoryUpdate = "lastGlobalMemoryUpdate";
  inline constexpr std::string_view lastContextMemoryUpdates = "lastContextMemoryUpdates";
  inline constexpr std::string_view lastPowerModeMemoryUpdates = "lastPowerModeMemoryUpdates";
  inline constexpr std::string_view userAppCategoryOverrides = "userAppCategoryOverrides";
  inline constexpr std::string_view knowledgeDocuments = "knowledgeDocuments";
  inline constexpr std::string_view webhooks = "webhooks";
  inline constexpr std::string_view biometricProtectionEnabled = "biometricProtectionEnabled";
  inline constexpr std::string_view dataRetentionPeriod = "dataRetentionPeriod";
  inline constexpr std::string_view whisperKitConfig = "whisperKitConfig";
  inline constexpr std::string_view parakeetMLXConfig = "parakeetMLXConfig";
  inline constexpr std::string_view appleIntelligenceConfig = "appleIntelligenceConfig";
  inline constexpr std::string_view appleTranslationConfig = "appleTranslationConfig";
  inline constexpr std::string_view providerDefaults = "providerDefaults";
  inline constexpr std::string_view forcePrivacyMode = "forcePrivacyMode";
  inline constexpr std::string_view swipeTypingEnabled = "swipeTypingEnabled";
  inline constexpr std::string_view keyboardShowOrvaleBar = "keyboardShowOrvaleBar";
  inline constexpr std::string_view keyboardShowPredictionRow = "keyboardShowPredictionRow";
  inline constexpr std::string_view keyboardProgrammableAction = "keyboardProgrammableAction";
  inline constexpr std::string_view keyboardShowProgrammableNextToReturn = "keyboardShowProgrammableNextToReturn";
  inline constexpr std::string_view keyboardReturnProgrammableAction = "keyboardReturnProgrammableAction";
  inline constexpr std::string_view keyboardQuickActions = "keyboardQuickActions";
  // The keyboard's autocorrect: the words it leaves alone and the corrections the user refused.
  inline constexpr std::string_view personalDictionaryWords = "personalDictionaryWords";
  inline constexpr std::string_view ignoredCorrections = "ignoredCorrections";
  inline constexpr std::string_view tethraApps = "tethraApps";
  inline constexpr std::string_view tethraSessionDuration = "tethraSessionDuration";
  inline constexpr std::string_view tethraLastUsedApp = "tethraLastUsedApp";
  inline constexpr std::string_view tethraSessionActive = "tethraSessionActive";
  inline constexpr std::string_view tethraAutoStart = "tethraAutoStart";
  inline constexpr std::string_view tethraSessionStartTime = "tethraSessionStartTime";
  inline constexpr std::string_view tethraDictationStartTime = "tethraDictationStartTime";
  inline constexpr std::string_view tethraDictationEndTime = "tethraDictationEndTime";
  inline constexpr std::string_view tethraTranscriptionResult = "tethraTranscriptionResult";
  inline constexpr std::string_view tethraProcessingStatus = "tethraProcessingStatus";
  inline constexpr std::string_view tethraStreamingTranscript = "tethraStreamingTranscript";
  inline constexpr std::string_view tethraAudioLevels = "tethraAudioLevels";
  // The app's time (seconds since 1970), rewritten every second while a session runs: a
  // keyboard waiting for a result sees the app is still working while it changes.
  inline constexpr std::string_view tethraHeartbeat = "tethraHeartbeat";
  inline constexpr std::string_view tethraWidgetIsRecording = "tethraWidgetIsRecording";
  inline constexpr std::string_view tethraWidgetSessionEndTime = "tethraWidgetSessionEndTime";
  inline constexpr std::string_view tethraWidgetTargetAppName = "tethraWidgetTargetAppName";
  inline constexpr std::string_view tethraWidgetTargetAppIcon = "tethraWidgetTargetAppIcon";
  inline constexpr std::string_view activeContextWordAutocompleteSource = "activeContextWordAutocompleteSource";
  inline constexpr std::string_view activeContextSentencePredictionsEnabled = "activeContextSentencePredictionsEnabled";
  inline constexpr std::string_view activeContextQuickActions = "activeContextQuickActions";
  inline constexpr std::string_view aiWordPredictionPrefix = "aiWordPredictionPrefix";
  inline constexpr std::string_view aiWordPredictionContext = "aiWordPredictionContext";
  inline constexpr std::string_view aiWordPredictionContextName = "aiWordPredictionContextName";
  inline constexpr std::string_view aiWordPredictionLanguage = "aiWordPredictionLanguage";
  inline constexpr std::string_view aiWordPredictionResults = "aiWordPredictionResults";
  inline constexpr std::string_view aiWordPredictionIsProcessing = "aiWordPredictionIsProcessing";
  inline constexpr std::string_view aiWordPredictionError = "aiWordPredictionError";
  inline constexpr std::string_view aiWordPredictionTimestamp = "aiWordPredictionTimestamp";
  // The keyboard's request id of an AI word completion and the id the app's answer echoes:
  // an answer is taken only by the request it was written for.
  inline constexpr std::string_view aiWordPredictionRequestId = "aiWordPredictionRequestId";
  inline constexpr std::string_view aiWordPredictionResultRequestId = "aiWordPredictionResultRequestId";
  // The keyboard's own prediction stores (only the keyboard reads them).
  inline constexpr std::string_view learnedNGrams = "learnedNGrams";
  inline constexpr std::string_view learnedNGramsHistoryIds = "learnedNGramsHistoryIds";
  inline constexpr std::string_view predictionFeedback = "predictionFeedback";
}  // namespace Keys

// Keys the keyboard extension writes or reads for itself and the app's set-up screens.
namespace KeyboardKeys {
  inline constexpr std::string_view keyboardIsActive = "keyboardIsActive";
  inline constexpr std::string_view keyboardHasFullAccess = "keyboardHasFullAccess";
  inline constexpr std::string_view lastKeyboardMode = "lastKeyboardMode";
  inline constexpr std::string_view keyboardThemeSize = "keyboardThemeSize";
  inline constexpr std::string_view keyboardHapticFeedback = "keyboardHapticFeedback";
  inline constexpr std::string_view processingStatus = "processingStatus";
  inline constexpr std::string_view pendingAudioQueue = "pendingAudioQueue";
  inline constexpr std::string_view pinnedClipboardItems = "pinnedClipboardItems";
}  // namespace KeyboardKeys

// The two errors of a Tethra dictation that mean the session itself is gone; the keyboard
// drops its session flag only for these texts.
namespace TethraSessionMessages {
  inline constexpr std::string_view sessionExpired = "Session expired - please restart Tethra";
  inline constexpr std::string_view sessionNotActive = "Session not active";
}  // namespace TethraSessionMessages

// Default endpoints by role: each service's published https API host and the role's path.
namespace API {
  inline constexpr std::string_view openAIWhisper = "https://api.openai.com/v1/audio/transcriptions";
  inline constexpr std::string_view openAIChat = "https://api.openai.com/v1/chat/completions";
  inline constexpr std::string_view anthropic = "https://api.anthropic.com/v1/messages";
  inline constexpr std::string_view elevenLabs = "https://api.elevenlabs.io/v1/speech-to-text";
  inline constexpr std::string_view deepgram = "https://api.deepgram.com/v1/listen";
  inline constexpr std::string_view assemblyAIUpload = "https://api.assemblyai.com/v2/upload";
  inline constexpr std::string_view assemblyAITranscript = "https://api.assemblyai.com/v2/transcript";
  inline constexpr std::string_view googleSTT = "https://speech.googleapis.com/v2/projects";
  inline constexpr std::string_view googleTranslation = "https://translation.googleapis.com/language/translate/v2";
  inline constexpr std::string_view gemini = "https://generativelanguage.googleapis.com/v1beta/models";
  inline constexpr std::string_view deepL = "https://api.deepl.com/v2/translate";
  inline constexpr std::string_view deepLFree = "https://api-free.deepl.com/v2/translate";
  inline constexpr std::string_view azureTranslator = "https://api.cognitive.microsofttranslator.com/translate";
}  // namespace API

// Hosts of orvale:// URLs; the app's URL router dispatches on them.
namespace URLHosts {
  inline constexpr std::string_view record = "record";
  inline constexpr std::string_view edit = "edit";
  inline constexpr std::string_view powermode = "powermode";
  inline constexpr std::string_view tethra = "tethra";
  inline constexpr std::string_view tethraEnd = "tethra-end";
  inline constexpr std::string_view tethraToggle = "tethra-toggle";
  inline constexpr std::string_view setup = "setup";
  inline constexpr std::string_view pending = "pending";
  inline constexpr std::string_view share = "share";
  inline constexpr std::string_view settings = "settings";
  inline constexpr std::string_view aiProcess = "aiprocess";
  inline constexpr std::string_view sentencePrediction = "sentenceprediction";
  inline constexpr std::string_view meeting = "meeting";
  inline constexpr std::string_view powermodePicker = "powermode-picker";
  inline constexpr std::string_view shortcutResult = "shortcut-result";
}  // namespace URLHosts

// The app's own settings page: the Settings tab, where the keyboard settings hold Full Access.
inline constexpr std::string_view openSettingsURLString = "orvale://settings";

// What the keyboard reports of itself to the app.
namespace KeyboardStatus {
  inline constexpr std::string_view isActive = "keyboardIsActive";
  inline constexpr std::string_view hasFullAccess = "keyboardHasFullAccess";
}  // namespace KeyboardStatus

// The one URL through which keyboard actions open the app.
namespace UnifiedURL {
  inline constexpr std::string_view host = "action";
  // "orvale://action", checked as a URL each time it is read; always present.
  std::optional<std::string> url();
}  // namespace UnifiedURL

// Audio-only hand-off names of the share extension.
namespace ShareExtension {
  inline constexpr std::string_view sharedAudioDirectory = "shared_audio";
  inline constexpr std::string_view pendingShareKey = "pendingShareAudioId";
  inline constexpr std::string_view originalFilenameKey = "shareOriginalFilename";
  inline constexpr std::string_view timestampKey = "shareTimestamp";
  inline constexpr std::string_view bundleId = "marrowfield.Orvale.OrvaleShare";
}  // namespace ShareExtension

// Darwin notification names of the Tethra session.
namespace TethraNotifications {
  inline constexpr std::string_view prefix = "com.orvale.tethra.";
  inline constexpr std::string_view startDictation = "com.orvale.tethra.startDictation";
  inline constexpr std::string_view stopDictation = "com.orvale.tethra.stopDictation";
  inline constexpr std::string_view resultReady = "com.orvale.tethra.resultReady";
  inline constexpr std::string_view sessionStarted = "com.orvale.tethra.sessionStarted";
  inline constexpr std::string_view sessionEnded = "com.orvale.tethra.sessionEnded";
  inline constexpr std::string_view startEdit = "com.orvale.tethra.startEdit";
  inline constexpr std::string_view editResultReady = "com.orvale.tethra.editResultReady";
  inline constexpr std::string_view streamingUpdate = "com.orvale.tethra.streamingUpdate";
  inline constexpr std::string_view requestSentencePrediction = "com.orvale.tethra.requestSentencePrediction";
  inline constexpr std::string_view sentencePredictionReady = "com.orvale.tethra.sentencePredictionReady";
}  // namespace TethraNotifications

// The screen-text broadcast's app-group keys: the first four written by the broadcast, the
// last by the app.
namespace ContextCaptureKeys {
  inline constexpr std::string_view isActive = "contextCapture_isActive";
  inline constexpr std::string_view latestText = "contextCapture_latestText";
  inline constexpr std::string_view timestamp = "contextCapture_timestamp";
  inline constexpr std::string_view frameCount = "contextCapture_frameCount";
  inline constexpr std::string_view ocrRequested = "contextCapture_ocrRequested";
}  // namespace ContextCaptureKeys

// The screen-text broadcast's Darwin notifications: three from it, one to it.
namespace ContextCaptureNotifications {
  inline constexpr std::string_view started = "com.orvale.contextCapture.started";
  inline constexpr std::string_view stopped = "com.orvale.contextCapture.stopped";
  inline constexpr std::string_view ocrComplete = "com.orvale.contextCapture.ocrComplete";
  inline constexpr std::string_view requestOCR = "com.orvale.contextCapture.requestOCR";
}  // namespace ContextCaptureNotifications

// Keys of the keyboard's sentence-prediction request and its answer.
namespace SentencePrediction {
  inline constexpr std::string_view context = "sentencePredictionContext";
  inline constexpr std::string_view activeContextName = "sentencePredictionActiveContextName";
  inline constexpr std::string_view activeContextId = "sentencePredictionActiveContextId";
  inline constexpr std::string_view results = "sentencePredictionResults";
  inline constexpr std::string_view quickSuggestions = "sentencePredictionQuickSuggestions";
  inline constexpr std::string_view error = "sentencePredictionError";
  inline constexpr std::string_view isProcessing = "sentencePredictionIsProcessing";
  inline constexpr std::string_view sourceAppURLScheme = "sentencePredictionSourceAppURLScheme";
  inline constexpr std::string_view autoReturnRequested = "sentencePredictionAutoReturnRequested";
  // The keyboard's id of its request and the id the app's answer echoes: an answer is taken
  // only by the request it was written for.
  inline constexpr std::string_view requestId = "sentencePredictionRequestId";
  inline constexpr std::string_view resultRequestId = "sentencePredictionResultRequestId";
}  // namespace SentencePrediction

// Darwin notification names of the AI word completion.
namespace AIWordPredictionNotifications {
  inline constexpr std::string_view prefix = "com.orvale.aiword.";
  inline constexpr std::string_view requestPrediction = "com.orvale.aiword.requestPrediction";
  inline constexpr std::string_view predictionReady = "com.orvale.aiword.predictionReady";
}  // namespace AIWordPredictionNotifications

namespace EditMode {
  inline constexpr std::string_view pendingEditText = "pendingEditText";
  inline constexpr std::string_view tethraEditOriginalText = "tethraEditOriginalText";
  inline constexpr std::string_view lastResultWasEdit = "lastResultWasEdit";
}  // namespace EditMode

// Source app of a dictation opened by URL, for the automatic return.
namespace Record {
  inline constexpr std::string_view sourceAppURLScheme = "recordSourceAppURLScheme";
  inline constexpr std::string_view sourceAppName = "recordSourceAppName";
  inline constexpr std::string_view sourceAppBundleId = "recordSourceAppBundleId";
}  // namespace Record

// AI processing of the keyboard's text by the app; the last two are Darwin names.
namespace AIProcess {
  inline constexpr std::string_view pendingText = "aiProcessPendingText";
  inline constexpr std::string_view contextId = "aiProcessContextId";
  inline constexpr std::string_view powerModeId = "aiProcessPowerModeId";
  inline constexpr std::string_view result = "aiProcessResult";
  inline constexpr std::string_view status = "aiProcessStatus";
  inline constexpr std::string_view sourceAppURLScheme = "aiProcessSourceAppURLScheme";
  inline constexpr std::string_view autoReturnRequested = "aiProcessAutoReturnRequested";
  inline constexpr std::string_view startTethraWithProcess = "aiProcessStartTethra";
  inline constexpr std::string_view translateEnabled = "aiProcessTranslateEnabled";
  inline constexpr std::string_view targetLanguage = "aiProcessTargetLanguage";
  inline constexpr std::string_view startProcess = "orvale.aiprocess.startProcess";
  inline constexpr std::string_view resultReady = "orvale.aiprocess.resultReady";
}  // namespace AIProcess

// The keyboard-action channel.
namespace KeyboardActionKeys {
  inline constexpr std::string_view currentAction = "keyboardCurrentAction";
  inline constexpr std::string_view status = "keyboardActionStatus";
  inline constexpr std::string_view result = "keyboardActionResult";
  inline constexpr std::string_view error = "keyboardActionError";
  inline constexpr std::string_view lastUpdate = "keyboardActionLastUpdate";
}  // namespace KeyboardActionKeys

namespace KeyboardActionNotifications {
  inline constexpr std::string_view prefix = "orvale.action.";
  inline constexpr std::string_view requestAction = "orvale.action.request";
  inline constexpr std::string_view actionAcknowledged = "orvale.action.acknowledged";
  inline constexpr std::string_view statusChanged = "orvale.action.statusChanged";
  inline constexpr std::string_view actionComplete = "orvale.action.complete";
  inline constexpr std::string_view streamingUpdate = "orvale.action.streaming";
}  // namespace KeyboardActionNotifications

// How long a Tethra session lasts; the raw value (seconds, 0 = never) is what is stored under
// Keys::tethraSessionDuration and in JSON.
enum class TethraSessionDuration : int {
  fiveMinutes = 300,
  fifteenMinutes = 900,
  oneHour = 3600,
  never = 0,
};
ORVALE_RAW_ENUM_INT(TethraSessionDuration, {TethraSessionDuration::fiveMinutes, 300},
                    {TethraSessionDuration::fifteenMinutes, 900}, {TethraSessionDuration::oneHour, 3600},
                    {TethraSessionDuration::never, 0})

// "5 minutes", "15 minutes", "1 hour", "Never (manual)".
std::string displayName(TethraSessionDuration duration);
// Seconds; absent for `never`, which ends only when the user ends it.
std::optional<double> timeInterval(TethraSessionDuration duration);

// Limits of a recording.
namespace AudioValidation {
  inline constexpr double minDuration = 0.5;    // seconds
  inline constexpr double maxDuration = 600;    // seconds
  inline constexpr double warnDuration = 300;   // seconds
  inline constexpr std::int64_t maxFileSize = 26'214'400;  // bytes (25 MiB)

  struct ValidationResult {
    enum class Kind { tooShort, tooLong, fileTooLarge, valid };
    Kind kind = Kind::valid;
    double duration = 0;   // tooShort, tooLong
    double sizeMB = 0;     // fileTooLarge
    double maxSizeMB = 0;  // fileTooLarge

    static ValidationResult tooShort(double duration) { return {Kind::tooShort, duration, 0, 0}; }
    static ValidationResult tooLong(double duration) { return {Kind::tooLong, duration, 0, 0}; }
    static ValidationResult fileTooLarge(double sizeMB, double maxSizeMB) {
      return {Kind::fileTooLarge, 0, sizeMB, maxSizeMB};
    }
    static ValidationResult valid() { return {}; }

    // Same case and equal payloads.
    bool operator==(const ValidationResult& other) const;
  };

  // Below minDuration: tooShort; above maxDuration: tooLong; otherwise valid (both limits included).
  ValidationResult validateDuration(double duration);
  // Above maxFileSize: fileTooLarge with the size in MiB and a maximum of 25; otherwise valid.
  ValidationResult validateFileSize(std::int64_t bytes);
  // Above warnDuration and not above maxDuration.
  bool shouldWarnDuration(double duration);
}  // namespace AudioValidation

}  // namespace orvale::Constants

namespace orvale {

// A key constant as the string that the settings stores and notifications take.
inline std::string keyString(std::string_view k) { return std::string(k); }

}  // namespace orvale
