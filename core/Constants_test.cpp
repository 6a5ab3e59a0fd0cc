#include "core/Constants.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace C = orvale::Constants;
using namespace orvale::platform;
using C::TethraSessionDuration;
using C::AudioValidation::ValidationResult;

namespace {
struct Pair {
  std::string_view expected, actual;
};
void expectAll(const std::vector<Pair>& pairs) {
  for (const auto& p : pairs) EXPECT_EQ(p.actual, p.expected);
}
}  // namespace

TEST(Constants, TopLevelNames) {
  EXPECT_EQ(C::appGroupIdentifier, "group.marrowfield.orvale");
  EXPECT_EQ(C::keyboardBundleID, "marrowfield.Orvale.OrvaleKeyboard");
  EXPECT_EQ(C::urlScheme, "orvale");
  EXPECT_EQ(C::UnifiedURL::host, "action");
  EXPECT_EQ(C::UnifiedURL::url(), std::optional<std::string>("orvale://action"));
}

// Every key of the shared suite is spelled exactly like its member name.
TEST(Constants, EverySharedSuiteKeyIsItsOwnName) {
#define KEY(name) Pair{#name, C::Keys::name}
  const std::vector<Pair> keys = {
      KEY(hasCompletedOnboarding),
      KEY(configuredAIProviders),
      KEY(selectedTranscriptionProvider),
      KEY(selectedTranslationProvider),
      KEY(selectedFormattingProvider),
      KEY(selectedPowerModeProvider),
      KEY(openAIAPIKey),
      KEY(anthropicAPIKey),
      KEY(elevenLabsAPIKey),
      KEY(deepgramAPIKey),
      KEY(ollamaEndpoint),
      KEY(selectedMode),
      KEY(selectedTargetLanguage),
      KEY(isTranslationEnabled),
      KEY(selectedDictationLanguage),
      KEY(autoReturnEnabled),
      KEY(lastTranscription),
      KEY(transcriptionHistory),
      KEY(vocabulary),
      KEY(customTemplates),
      KEY(contexts),
      KEY(activeContextId),
      KEY(powerModes),
      KEY(historyMemory),
      KEY(globalMemory),
      KEY(globalMemoryEnabled),
      KEY(globalMemoryLimit),
      KEY(powerModeStreamingEnabled),
      KEY(transcriptionStreamingEnabled),
      KEY(lastGlobalMemoryUpdate),
      KEY(lastContextMemoryUpdates),
      KEY(lastPowerModeMemoryUpdates),
      KEY(userAppCategoryOverrides),
      KEY(knowledgeDocuments),
      KEY(webhooks),
      KEY(biometricProtectionEnabled),
      KEY(dataRetentionPeriod),
      KEY(whisperKitConfig),
      KEY(appleIntelligenceConfig),
      KEY(appleTranslationConfig),
      KEY(providerDefaults),
      KEY(forcePrivacyMode),
      KEY(swipeTypingEnabled),
      KEY(keyboardShowOrvaleBar),
      KEY(keyboardShowPredictionRow),
      KEY(keyboardProgrammableAction),
      KEY(keyboardShowProgrammableNextToReturn),
      KEY(keyboardReturnProgrammableAction),
      KEY(keyboardQuickActions),
      KEY(tethraApps),
      KEY(tethraSessionDuration),
      KEY(tethraLastUsedApp),
      KEY(tethraSessionActive),
      KEY(tethraAutoStart),
      KEY(tethraSessionStartTime),
      KEY(tethraDictationStartTime),
      KEY(tethraDictationEndTime),
      KEY(tethraTranscriptionResult),
      KEY(tethraProcessingStatus),
      KEY(tethraStreamingTranscript),
      KEY(tethraAudioLevels),
      KEY(tethraWidgetIsRecording),
      KEY(tethraWidgetSessionEndTime),
      KEY(tethraWidgetTargetAppName),
      KEY(tethraWidgetTargetAppIcon),
      KEY(activeContextWordAutocompleteSource),
      KEY(activeContextSentencePredictionsEnabled),
      KEY(activeContextQuickActions),
      KEY(aiWordPredictionPrefix),
      KEY(aiWordPredictionContext),
      KEY(aiWordPredictionContextName),
      KEY(aiWordPredictionLanguage),
      KEY(aiWordPredictionResults),
      KEY(aiWordPredictionIsProcessing),
      KEY(aiWordPredictionError),
      KEY(aiWordPredictionTimestamp),
      KEY(aiWordPredictionRequestId),
      KEY(aiWordPredictionResultRequestId),
      KEY(learnedNGrams),
      KEY(learnedNGramsHistoryIds),
      KEY(predictionFeedback)};
#undef KEY
  EXPECT_EQ(keys.size(), 81u);
  expectAll(keys);
}

TEST(Constants, DarwinNotificationNames) {
  expectAll({
      {"com.orvale.tethra.", C::TethraNotifications::prefix},
      {"com.orvale.tethra.startDictation", C::TethraNotifications::startDictation},
      {"com.orvale.tethra.stopDictation", C::TethraNotifications::stopDictation},
      {"com.orvale.tethra.resultReady", C::TethraNotifications::resultReady},
      {"com.orvale.tethra.sessionStarted", C::TethraNotifications::sessionStarted},
      {"com.orvale.tethra.sessionEnded", C::TethraNotifications::sessionEnded},
      {"com.orvale.tethra.startEdit", C::TethraNotifications::startEdit},
      {"com.orvale.tethra.editResultReady", C::TethraNotifications::editResultReady},
      {"com.orvale.tethra.streamingUpdate", C::TethraNotifications::streamingUpdate},
      {"com.orvale.tethra.requestSentencePrediction", C::TethraNotifications::requestSentencePrediction},
      {"com.orvale.tethra.sentencePredictionReady", C::TethraNotifications::sentencePredictionReady},
      {"com.orvale.aiword.", C::AIWordPredictionNotifications::prefix},
      {"com.orvale.aiword.requestPrediction", C::AIWordPredictionNotifications::requestPrediction},
      {"com.orvale.aiword.predictionReady", C::AIWordPredictionNotifications::predictionReady},
      {"orvale.action.", C::KeyboardActionNotifications::prefix},
      {"orvale.action.request", C::KeyboardActionNotifications::requestAction},
      {"orvale.action.acknowledged", C::KeyboardActionNotifications::actionAcknowledged},
      {"orvale.action.statusChanged", C::KeyboardActionNotifications::statusChanged},
      {"orvale.action.complete", C::KeyboardActionNotifications::actionComplete},
      {"orvale.action.streaming", C::KeyboardActionNotifications::streamingUpdate},
      {"orvale.aiprocess.startProcess", C::AIProcess::startProcess},
      {"orvale.aiprocess.resultReady", C::AIProcess::resultReady},
  });
}

TEST(Constants, EveryDarwinNameOfAGroupBeginsWithItsPrefix) {
  using namespace C::TethraNotifications;
  for (auto n : {startDictation, stopDictation, resultReady, sessionStarted, sessionEnded, startEdit, editResultReady,
                 streamingUpdate, requestSentencePrediction, sentencePredictionReady})
    EXPECT_TRUE(n.starts_with(prefix)) << n;
  for (auto n : {C::AIWordPredictionNotifications::requestPrediction, C::AIWordPredictionNotifications::predictionReady})
    EXPECT_TRUE(n.starts_with(C::AIWordPredictionNotifications::prefix)) << n;
  namespace KAN = C::KeyboardActionNotifications;
  for (auto n : {KAN::requestAction, KAN::actionAcknowledged, KAN::statusChanged, KAN::actionComplete, KAN::streamingUpdate})
    EXPECT_TRUE(n.starts_with(KAN::prefix)) << n;
}

TEST(Constants, RequestAndHandOffKeys) {
  expectAll({
      {"sentencePredictionContext", C::SentencePrediction::context},
      {"sentencePredictionActiveContextName", C::SentencePrediction::activeContextName},
      {"sentencePredictionActiveContextId", C::SentencePrediction::activeContextId},
      {"sentencePredictionResults", C::SentencePrediction::results},
      {"sentencePredictionQuickSuggestions", C::SentencePrediction::quickSuggestions},
      {"sentencePredictionError", C::SentencePrediction::error},
      {"sentencePredictionIsProcessing", C::SentencePrediction::isProcessing},
      {"sentencePredictionSourceAppURLScheme", C::SentencePrediction::sourceAppURLScheme},
      {"sentencePredictionAutoReturnRequested", C::SentencePrediction::autoReturnRequested},
      {"pendingEditText", C::EditMode::pendingEditText},
      {"tethraEditOriginalText", C::EditMode::tethraEditOriginalText},
      {"lastResultWasEdit", C::EditMode::lastResultWasEdit},
      {"recordSourceAppURLScheme", C::Record::sourceAppURLScheme},
      {"recordSourceAppName", C::Record::sourceAppName},
      {"recordSourceAppBundleId", C::Record::sourceAppBundleId},
      {"aiProcessPendingText", C::AIProcess::pendingText},
      {"aiProcessContextId", C::AIProcess::contextId},
      {"aiProcessPowerModeId", C::AIProcess::powerModeId},
      {"aiProcessResult", C::AIProcess::result},
      {"aiProcessStatus", C::AIProcess::status},
      {"aiProcessSourceAppURLScheme", C::AIProcess::sourceAppURLScheme},
      {"aiProcessAutoReturnRequested", C::AIProcess::autoReturnRequested},
      {"aiProcessStartTethra", C::AIProcess::startTethraWithProcess},
      {"aiProcessTranslateEnabled", C::AIProcess::translateEnabled},
      {"aiProcessTargetLanguage", C::AIProcess::targetLanguage},
      {"keyboardCurrentAction", C::KeyboardActionKeys::currentAction},
      {"keyboardActionStatus", C::KeyboardActionKeys::status},
      {"keyboardActionResult", C::KeyboardActionKeys::result},
      {"keyboardActionError", C::KeyboardActionKeys::error},
      {"keyboardActionLastUpdate", C::KeyboardActionKeys::lastUpdate},
      {"shared_audio", C::ShareExtension::sharedAudioDirectory},
      {"pendingShareAudioId", C::ShareExtension::pendingShareKey},
      {"shareOriginalFilename", C::ShareExtension::originalFilenameKey},
      {"shareTimestamp", C::ShareExtension::timestampKey},
      {"marrowfield.Orvale.OrvaleShare", C::ShareExtension::bundleId},
  });
}

// Two different meanings under one key would make the processes overwrite each other.
TEST(Constants, NoTwoDefaultsKeysShareAName) {
  std::vector<std::string_view> all = {
      C::SentencePrediction::context, C::SentencePrediction::activeContextName, C::SentencePrediction::activeContextId,
      C::SentencePrediction::results, C::SentencePrediction::quickSuggestions, C::SentencePrediction::error,
      C::SentencePrediction::isProcessing, C::SentencePrediction::sourceAppURLScheme,
      C::SentencePrediction::autoReturnRequested, C::EditMode::pendingEditText, C::EditMode::tethraEditOriginalText,
      C::EditMode::lastResultWasEdit, C::Record::sourceAppURLScheme, C::Record::sourceAppName,
      C::Record::sourceAppBundleId, C::AIProcess::pendingText, C::AIProcess::contextId, C::AIProcess::powerModeId,
      C::AIProcess::result, C::AIProcess::status, C::AIProcess::sourceAppURLScheme, C::AIProcess::autoReturnRequested,
      C::AIProcess::startTethraWithProcess, C::AIProcess::translateEnabled, C::AIProcess::targetLanguage,
      C::KeyboardActionKeys::currentAction, C::KeyboardActionKeys::status, C::KeyboardActionKeys::result,
      C::KeyboardActionKeys::error, C::KeyboardActionKeys::lastUpdate, C::ShareExtension::pendingShareKey,
      C::ShareExtension::originalFilenameKey, C::ShareExtension::timestampKey};
#define KEY(name) C::Keys::name
  for (auto k : {KEY(hasCompletedOnboarding),
      KEY(configuredAIProviders),
      KEY(selectedTranscriptionProvider),
      KEY(selectedTranslationProvider),
      KEY(selectedFormattingProvider),
      KEY(selectedPowerModeProvider),
      KEY(openAIAPIKey),
      KEY(anthropicAPIKey),
      KEY(elevenLabsAPIKey),
      KEY(deepgramAPIKey),
      KEY(ollamaEndpoint),
      KEY(selectedMode),
      KEY(selectedTargetLanguage),
      KEY(isTranslationEnabled),
      KEY(selectedDictationLanguage),
      KEY(autoReturnEnabled),
      KEY(lastTranscription),
      KEY(transcriptionHistory),
      KEY(vocabulary),
      KEY(customTemplates),
      KEY(contexts),
      KEY(activeContextId),
      KEY(powerModes),
      KEY(historyMemory),
      KEY(globalMemory),
      KEY(globalMemoryEnabled),
      KEY(globalMemoryLimit),
      KEY(powerModeStreamingEnabled),
      KEY(transcriptionStreamingEnabled),
      KEY(lastGlobalMemoryUpdate),
      KEY(lastContextMemoryUpdates),
      KEY(lastPowerModeMemoryUpdates),
      KEY(userAppCategoryOverrides),
      KEY(knowledgeDocuments),
      KEY(webhooks),
      KEY(biometricProtectionEnabled),
      KEY(dataRetentionPeriod),
      KEY(whisperKitConfig),
      KEY(appleIntelligenceConfig),
      KEY(appleTranslationConfig),
      KEY(providerDefaults),
      KEY(forcePrivacyMode),
      KEY(swipeTypingEnabled),
      KEY(keyboardShowOrvaleBar),
      KEY(keyboardShowPredictionRow),
      KEY(keyboardProgrammableAction),
      KEY(keyboardShowProgrammableNextToReturn),
      KEY(keyboardReturnProgrammableAction),
      KEY(keyboardQuickActions),
      KEY(tethraApps),
      KEY(tethraSessionDuration),
      KEY(tethraLastUsedApp),
      KEY(tethraSessionActive),
      KEY(tethraAutoStart),
      KEY(tethraSessionStartTime),
      KEY(tethraDictationStartTime),
      KEY(tethraDictationEndTime),
      KEY(tethraTranscriptionResult),
      KEY(tethraProcessingStatus),
      KEY(tethraStreamingTranscript),
      KEY(tethraAudioLevels),
      KEY(tethraWidgetIsRecording),
      KEY(tethraWidgetSessionEndTime),
      KEY(tethraWidgetTargetAppName),
      KEY(tethraWidgetTargetAppIcon),
      KEY(activeContextWordAutocompleteSource),
      KEY(activeContextSentencePredictionsEnabled),
      KEY(activeContextQuickActions),
      KEY(aiWordPredictionPrefix),
      KEY(aiWordPredictionContext),
      KEY(aiWordPredictionContextName),
      KEY(aiWordPredictionLanguage),
      KEY(aiWordPredictionResults),
      KEY(aiWordPredictionIsProcessing),
      KEY(aiWordPredictionError),
      KEY(aiWordPredictionTimestamp),
      KEY(aiWordPredictionRequestId),
      KEY(aiWordPredictionResultRequestId),
      KEY(learnedNGrams),
      KEY(learnedNGramsHistoryIds),
      KEY(predictionFeedback)})
    all.push_back(k);
#undef KEY
  std::set<std::string_view> unique(all.begin(), all.end());
  EXPECT_EQ(unique.size(), all.size());
}

TEST(Constants, URLHosts) {
  expectAll({
      {"record", C::URLHosts::record},
      {"edit", C::URLHosts::edit},
      {"powermode", C::URLHosts::powermode},
      {"tethra", C::URLHosts::tethra},
      {"tethra-end", C::URLHosts::tethraEnd},
      {"tethra-toggle", C::URLHosts::tethraToggle},
      {"setup", C::URLHosts::setup},
      {"pending", C::URLHosts::pending},
      {"share", C::URLHosts::share},
  });
}

TEST(Constants, EndpointsArePublishedHttpsHostsWithTheRolePath) {
  struct Case {
    std::string_view url, path;
  };
  const Case cases[] = {
      {C::API::openAIWhisper, "/v1/audio/transcriptions"}, {C::API::openAIChat, "/v1/chat/completions"},
      {C::API::anthropic, "/v1/messages"},                  {C::API::elevenLabs, "/v1/speech-to-text"},
      {C::API::deepgram, "/v1/listen"},                     {C::API::assemblyAIUpload, "/v2/upload"},
      {C::API::assemblyAITranscript, "/v2/transcript"},     {C::API::googleSTT, "/v2/projects"},
      {C::API::googleTranslation, "/language/translate/v2"}, {C::API::gemini, "/v1beta/models"},
      {C::API::deepL, "/v2/translate"},                     {C::API::deepLFree, "/v2/translate"},
      {C::API::azureTranslator, "/translate"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.url.starts_with("https://")) << c.url;
    auto rest = c.url.substr(8);
    auto slash = rest.find('/');
    ASSERT_NE(slash, std::string_view::npos) << c.url;
    EXPECT_EQ(rest.substr(slash), c.path) << c.url;
  }
  EXPECT_EQ(C::API::openAIWhisper, "https://api.openai.com/v1/audio/transcriptions");
  EXPECT_EQ(C::API::anthropic, "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(C::API::deepL, "https://api.deepl.com/v2/translate");
  EXPECT_EQ(C::API::deepLFree, "https://api-free.deepl.com/v2/translate");
}

TEST(Constants, TethraSessionDurationCasesNamesAndIntervals) {
  EXPECT_EQ(allCases<TethraSessionDuration>(),
            (std::vector<TethraSessionDuration>{TethraSessionDuration::fiveMinutes, TethraSessionDuration::fifteenMinutes,
                                                TethraSessionDuration::oneHour, TethraSessionDuration::never}));
  struct Case {
    TethraSessionDuration d;
    long long raw;
    const char* name;
    std::optional<double> interval;
  };
  const Case cases[] = {
      {TethraSessionDuration::fiveMinutes, 300, "5 minutes", 300.0},
      {TethraSessionDuration::fifteenMinutes, 900, "15 minutes", 900.0},
      {TethraSessionDuration::oneHour, 3600, "1 hour", 3600.0},
      {TethraSessionDuration::never, 0, "Never (manual)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rawValue(c.d), c.raw);
    EXPECT_EQ(C::displayName(c.d), c.name);
    EXPECT_EQ(C::timeInterval(c.d), c.interval) << c.name;
    EXPECT_EQ(fromRawValue<TethraSessionDuration>(c.raw), c.d);
    EXPECT_EQ(json::decodeJSONText<TethraSessionDuration>(std::to_string(c.raw)), c.d);
    EXPECT_EQ(json::encodeJSONText(c.d), std::to_string(c.raw));
  }
  EXPECT_EQ(fromRawValue<TethraSessionDuration>(60), std::nullopt);
  EXPECT_THROW(json::decodeJSONText<TethraSessionDuration>("60"), json::DecodingError);
}

TEST(Constants, AudioValidationLimits) {
  namespace AV = C::AudioValidation;
  EXPECT_EQ(AV::maxFileSize, 26'214'400);
  EXPECT_EQ(AV::validateDuration(0.5), ValidationResult::valid());
  EXPECT_EQ(AV::validateDuration(600), ValidationResult::valid());
  EXPECT_EQ(AV::validateDuration(0.49), ValidationResult::tooShort(0.49));
  EXPECT_EQ(AV::validateDuration(600.01), ValidationResult::tooLong(600.01));
  EXPECT_NE(AV::validateDuration(0.3), ValidationResult::tooShort(0.2));
  EXPECT_NE(ValidationResult::tooShort(1), ValidationResult::tooLong(1));

  EXPECT_EQ(AV::validateFileSize(26'214'400), ValidationResult::valid());
  auto over = AV::validateFileSize(26'214'401);
  ASSERT_EQ(over.kind, ValidationResult::Kind::fileTooLarge);
  EXPECT_NEAR(over.sizeMB, 25.00000095, 1e-8);
  EXPECT_EQ(over.maxSizeMB, 25);

  EXPECT_TRUE(AV::shouldWarnDuration(600));
  EXPECT_TRUE(AV::shouldWarnDuration(300.1));
  EXPECT_FALSE(AV::shouldWarnDuration(300));
  EXPECT_FALSE(AV::shouldWarnDuration(600.1));
}
