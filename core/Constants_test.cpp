/*
 * Pins the exact text of shared keys, notification names, URL hosts and endpoints, then checks the
 * session lengths and the recording limits. The name tests feed pairs of expected and actual text
 * to one helper, while the list of shared suite keys serves both the spelling test and the
 * uniqueness test. The session test takes each length through its raw value, label, interval and
 * JSON form. The audio test works at the limits themselves and just beyond them.
 */
#include "core/Constants.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace Consts = orvale::Constants;
using namespace orvale::platform;
using Consts::TethraSessionDuration;
using Consts::AudioValidation::ValidationResult;

namespace {
// Expected text comes first and the constant second, and the rows below rely on that order. Both
// are views that own nothing, which works because they point at string literals that live as long
// as the program.
struct Pair {
  std::string_view expected, actual;
};
// EXPECT_EQ does not stop the test, so one run reports all the mismatched rows of a table. A
// failure is reported at the line in this helper, so the two printed strings are what identify the
// row.
void expectAll(const std::vector<Pair>& pairs) {
  for (const auto& p : pairs) EXPECT_EQ(p.actual, p.expected);
}

// Every key of the shared suite with its member's name, once: what each test below checks.
const std::vector<Pair>& sharedSuiteKeys() {
// The # operator turns the member's identifier into the expected text, so KEY(webhooks) becomes
// Pair{"webhooks", Consts::Keys::webhooks}. Renaming a member without its value, or the value
// without the member, therefore makes the pair differ.
#define KEY(name) Pair{#name, Consts::Keys::name}
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for both tests that use it. The list is kept by hand: a key enters these tests through a row
  // here.
  static const std::vector<Pair> keys = {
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
  return keys;
}
}  // namespace

TEST(Constants, TopLevelNames) {
  // The expected values are typed out as literals and not derived from the constants, so an edit
  // to a constant cannot pass unnoticed.
  EXPECT_EQ(Consts::appGroupIdentifier, "group.marrowfield.orvale");
  EXPECT_EQ(Consts::keyboardBundleID, "marrowfield.Orvale.OrvaleKeyboard");
  EXPECT_EQ(Consts::urlScheme, "orvale");
  EXPECT_EQ(Consts::UnifiedURL::host, "action");
  // Comparing with an optional checks two things at once: that a URL is present, and that
  // "orvale", "://" and "action" are joined in that order.
  EXPECT_EQ(Consts::UnifiedURL::url(), std::optional<std::string>("orvale://action"));
}

// Every key of the shared suite is spelled exactly like its member name.
TEST(Constants, EverySharedSuiteKeyIsItsOwnName) {
  const auto& keys = sharedSuiteKeys();
  // A dropped row would otherwise go unseen, since the loop checks just the rows it is given.
  // Adding or removing a row means changing this number too.
  EXPECT_EQ(keys.size(), 81u);
  expectAll(keys);
}

TEST(Constants, DarwinNotificationNames) {
  // These names differ from their member names, so the KEY macro cannot be used and the full text
  // stands in the table. Both sides of a Darwin notification must use the same string, or the
  // observer is never called.
  expectAll({
      {"com.orvale.tethra.", Consts::TethraNotifications::prefix},
      {"com.orvale.tethra.startDictation", Consts::TethraNotifications::startDictation},
      {"com.orvale.tethra.stopDictation", Consts::TethraNotifications::stopDictation},
      {"com.orvale.tethra.resultReady", Consts::TethraNotifications::resultReady},
      {"com.orvale.tethra.sessionStarted", Consts::TethraNotifications::sessionStarted},
      {"com.orvale.tethra.sessionEnded", Consts::TethraNotifications::sessionEnded},
      {"com.orvale.tethra.startEdit", Consts::TethraNotifications::startEdit},
      {"com.orvale.tethra.editResultReady", Consts::TethraNotifications::editResultReady},
      {"com.orvale.tethra.streamingUpdate", Consts::TethraNotifications::streamingUpdate},
      {"com.orvale.tethra.requestSentencePrediction", Consts::TethraNotifications::requestSentencePrediction},
      {"com.orvale.tethra.sentencePredictionReady", Consts::TethraNotifications::sentencePredictionReady},
      {"com.orvale.aiword.", Consts::AIWordPredictionNotifications::prefix},
      {"com.orvale.aiword.requestPrediction", Consts::AIWordPredictionNotifications::requestPrediction},
      {"com.orvale.aiword.predictionReady", Consts::AIWordPredictionNotifications::predictionReady},
      {"orvale.action.", Consts::KeyboardActionNotifications::prefix},
      {"orvale.action.request", Consts::KeyboardActionNotifications::requestAction},
      {"orvale.action.acknowledged", Consts::KeyboardActionNotifications::actionAcknowledged},
      {"orvale.action.statusChanged", Consts::KeyboardActionNotifications::statusChanged},
      {"orvale.action.complete", Consts::KeyboardActionNotifications::actionComplete},
      {"orvale.action.streaming", Consts::KeyboardActionNotifications::streamingUpdate},
      {"orvale.aiprocess.startProcess", Consts::AIProcess::startProcess},
      {"orvale.aiprocess.resultReady", Consts::AIProcess::resultReady},
  });
}

TEST(Constants, EveryDarwinNameOfAGroupBeginsWithItsPrefix) {
  using namespace Consts::TethraNotifications;
  // The using directive above makes prefix and the names here mean the Tethra group. The braced
  // list becomes an initializer_list of string_view, and the failing name is printed, as the loop
  // itself does not show which one it was.
  for (auto n : {startDictation, stopDictation, resultReady, sessionStarted, sessionEnded, startEdit, editResultReady,
                 streamingUpdate, requestSentencePrediction, sentencePredictionReady})
    EXPECT_TRUE(n.starts_with(prefix)) << n;
  // The other two groups are written with their namespace because each has a prefix of its own;
  // opening them here as well would make the bare name ambiguous.
  for (auto n : {Consts::AIWordPredictionNotifications::requestPrediction, Consts::AIWordPredictionNotifications::predictionReady})
    EXPECT_TRUE(n.starts_with(Consts::AIWordPredictionNotifications::prefix)) << n;
  namespace KAN = Consts::KeyboardActionNotifications;
  for (auto n : {KAN::requestAction, KAN::actionAcknowledged, KAN::statusChanged, KAN::actionComplete, KAN::streamingUpdate})
    EXPECT_TRUE(n.starts_with(KAN::prefix)) << n;
}

TEST(Constants, RequestAndHandOffKeys) {
  // Several groups use the same member name for different keys. sourceAppURLScheme, for example,
  // is "sentencePredictionSourceAppURLScheme", "recordSourceAppURLScheme" or
  // "aiProcessSourceAppURLScheme" depending on the namespace, so the literal shows which one is
  // meant. The stored text can also differ from the member: startTethraWithProcess is
  // "aiProcessStartTethra".
  expectAll({
      {"sentencePredictionContext", Consts::SentencePrediction::context},
      {"sentencePredictionActiveContextName", Consts::SentencePrediction::activeContextName},
      {"sentencePredictionActiveContextId", Consts::SentencePrediction::activeContextId},
      {"sentencePredictionResults", Consts::SentencePrediction::results},
      {"sentencePredictionQuickSuggestions", Consts::SentencePrediction::quickSuggestions},
      {"sentencePredictionError", Consts::SentencePrediction::error},
      {"sentencePredictionIsProcessing", Consts::SentencePrediction::isProcessing},
      {"sentencePredictionSourceAppURLScheme", Consts::SentencePrediction::sourceAppURLScheme},
      {"sentencePredictionAutoReturnRequested", Consts::SentencePrediction::autoReturnRequested},
      {"pendingEditText", Consts::EditMode::pendingEditText},
      {"tethraEditOriginalText", Consts::EditMode::tethraEditOriginalText},
      {"lastResultWasEdit", Consts::EditMode::lastResultWasEdit},
      {"recordSourceAppURLScheme", Consts::Record::sourceAppURLScheme},
      {"recordSourceAppName", Consts::Record::sourceAppName},
      {"recordSourceAppBundleId", Consts::Record::sourceAppBundleId},
      {"aiProcessPendingText", Consts::AIProcess::pendingText},
      {"aiProcessContextId", Consts::AIProcess::contextId},
      {"aiProcessPowerModeId", Consts::AIProcess::powerModeId},
      {"aiProcessResult", Consts::AIProcess::result},
      {"aiProcessStatus", Consts::AIProcess::status},
      {"aiProcessSourceAppURLScheme", Consts::AIProcess::sourceAppURLScheme},
      {"aiProcessAutoReturnRequested", Consts::AIProcess::autoReturnRequested},
      {"aiProcessStartTethra", Consts::AIProcess::startTethraWithProcess},
      {"aiProcessTranslateEnabled", Consts::AIProcess::translateEnabled},
      {"aiProcessTargetLanguage", Consts::AIProcess::targetLanguage},
      {"keyboardCurrentAction", Consts::KeyboardActionKeys::currentAction},
      {"keyboardActionStatus", Consts::KeyboardActionKeys::status},
      {"keyboardActionResult", Consts::KeyboardActionKeys::result},
      {"keyboardActionError", Consts::KeyboardActionKeys::error},
      {"keyboardActionLastUpdate", Consts::KeyboardActionKeys::lastUpdate},
      {"shared_audio", Consts::ShareExtension::sharedAudioDirectory},
      {"pendingShareAudioId", Consts::ShareExtension::pendingShareKey},
      {"shareOriginalFilename", Consts::ShareExtension::originalFilenameKey},
      {"shareTimestamp", Consts::ShareExtension::timestampKey},
      {"marrowfield.Orvale.OrvaleShare", Consts::ShareExtension::bundleId},
  });
}

// Two different meanings under one key would make the processes overwrite each other.
TEST(Constants, NoTwoDefaultsKeysShareAName) {
  // Holds defaults keys only. Notification names, the shared audio directory and the bundle
  // identifier are left out because they are not stored under the suite as keys.
  std::vector<std::string_view> all = {
      Consts::SentencePrediction::context, Consts::SentencePrediction::activeContextName, Consts::SentencePrediction::activeContextId,
      Consts::SentencePrediction::results, Consts::SentencePrediction::quickSuggestions, Consts::SentencePrediction::error,
      Consts::SentencePrediction::isProcessing, Consts::SentencePrediction::sourceAppURLScheme,
      Consts::SentencePrediction::autoReturnRequested, Consts::EditMode::pendingEditText, Consts::EditMode::tethraEditOriginalText,
      Consts::EditMode::lastResultWasEdit, Consts::Record::sourceAppURLScheme, Consts::Record::sourceAppName,
      Consts::Record::sourceAppBundleId, Consts::AIProcess::pendingText, Consts::AIProcess::contextId, Consts::AIProcess::powerModeId,
      Consts::AIProcess::result, Consts::AIProcess::status, Consts::AIProcess::sourceAppURLScheme, Consts::AIProcess::autoReturnRequested,
      Consts::AIProcess::startTethraWithProcess, Consts::AIProcess::translateEnabled, Consts::AIProcess::targetLanguage,
      Consts::KeyboardActionKeys::currentAction, Consts::KeyboardActionKeys::status, Consts::KeyboardActionKeys::result,
      Consts::KeyboardActionKeys::error, Consts::KeyboardActionKeys::lastUpdate, Consts::ShareExtension::pendingShareKey,
      Consts::ShareExtension::originalFilenameKey, Consts::ShareExtension::timestampKey};
  // Takes the constant's value and not the expected text, so a clash is found between the strings
  // that are really used.
  for (const auto& key : sharedSuiteKeys()) all.push_back(key.actual);
  // A set drops duplicates, so any repeated text makes it smaller than the vector. The 33 keys
  // above and the 81 of the shared suite must leave 114 entries; one clash would leave 113. The
  // failure shows the two sizes but not the key.
  std::set<std::string_view> unique(all.begin(), all.end());
  EXPECT_EQ(unique.size(), all.size());
}

TEST(Constants, URLHosts) {
  // The member names are camel case while a host may carry a hyphen, as in tethraEnd and
  // "tethra-end".
  expectAll({
      {"record", Consts::URLHosts::record},
      {"edit", Consts::URLHosts::edit},
      {"powermode", Consts::URLHosts::powermode},
      {"tethra", Consts::URLHosts::tethra},
      {"tethra-end", Consts::URLHosts::tethraEnd},
      {"tethra-toggle", Consts::URLHosts::tethraToggle},
      {"setup", Consts::URLHosts::setup},
      {"pending", Consts::URLHosts::pending},
      {"share", Consts::URLHosts::share},
  });
}

TEST(Constants, EndpointsArePublishedHttpsHostsWithTheRolePath) {
  struct Case {
    std::string_view url, path;
  };
  // Holds just the path expected after the host; the loop below splits it from the full URL.
  const Case cases[] = {
      {Consts::API::openAIWhisper, "/v1/audio/transcriptions"}, {Consts::API::openAIChat, "/v1/chat/completions"},
      {Consts::API::anthropic, "/v1/messages"},                  {Consts::API::elevenLabs, "/v1/speech-to-text"},
      {Consts::API::deepgram, "/v1/listen"},                     {Consts::API::assemblyAIUpload, "/v2/upload"},
      {Consts::API::assemblyAITranscript, "/v2/transcript"},     {Consts::API::googleSTT, "/v2/projects"},
      {Consts::API::googleTranslation, "/language/translate/v2"}, {Consts::API::gemini, "/v1beta/models"},
      {Consts::API::deepL, "/v2/translate"},                     {Consts::API::deepLFree, "/v2/translate"},
      {Consts::API::azureTranslator, "/translate"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.url.starts_with("https://")) << c.url;
    auto rest = c.url.substr(8);
    auto slash = rest.find('/');
    // Without a slash, find returns npos and the substr below would throw out_of_range instead of
    // giving a readable failure.
    ASSERT_NE(slash, std::string_view::npos) << c.url;
    // For deepL the rest is "api.deepl.com/v2/translate" with its first slash at index 13, which
    // leaves "/v2/translate". The whole tail is compared, so an added query or trailing slash
    // fails too.
    EXPECT_EQ(rest.substr(slash), c.path) << c.url;
  }
  // The loop ignores the host, so these four lines pin complete URLs. The two DeepL endpoints need
  // it most: they share a path and differ in the host alone.
  EXPECT_EQ(Consts::API::openAIWhisper, "https://api.openai.com/v1/audio/transcriptions");
  EXPECT_EQ(Consts::API::anthropic, "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(Consts::API::deepL, "https://api.deepl.com/v2/translate");
  EXPECT_EQ(Consts::API::deepLFree, "https://api-free.deepl.com/v2/translate");
}

TEST(Constants, TethraSessionDurationCasesNamesAndIntervals) {
  // The order matters here as well as the content: never comes last although its raw value, 0, is
  // the smallest.
  EXPECT_EQ(allCases<TethraSessionDuration>(),
            (std::vector<TethraSessionDuration>{TethraSessionDuration::fiveMinutes, TethraSessionDuration::fifteenMinutes,
                                                TethraSessionDuration::oneHour, TethraSessionDuration::never}));
  struct Case {
    TethraSessionDuration d;
    long long raw;
    const char* name;
    // Empty for never, which keeps "no time limit" apart from an interval of 0.0.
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
    EXPECT_EQ(Consts::displayName(c.d), c.name);
    EXPECT_EQ(Consts::timeInterval(c.d), c.interval) << c.name;
    // Goes back from the number to the enumerator, so together with the rawValue check above it
    // proves the mapping in both directions.
    EXPECT_EQ(fromRawValue<TethraSessionDuration>(c.raw), c.d);
    // The JSON form is the bare number, so 900 is read from the text "900" and written back as the
    // same text, with no quotes and no label.
    EXPECT_EQ(json::decodeJSONText<TethraSessionDuration>(std::to_string(c.raw)), c.d);
    EXPECT_EQ(json::encodeJSONText(c.d), std::to_string(c.raw));
  }
  // 60 belongs to no enumerator. The raw conversion answers with an empty optional, while the JSON
  // decoder throws, so callers have to handle the two failures differently.
  EXPECT_EQ(fromRawValue<TethraSessionDuration>(60), std::nullopt);
  EXPECT_THROW(json::decodeJSONText<TethraSessionDuration>("60"), json::DecodingError);
}

TEST(Constants, AudioValidationLimits) {
  namespace AV = Consts::AudioValidation;
  EXPECT_EQ(AV::maxFileSize, 26'214'400);
  // Both limits belong to the valid range, so 0.5 and 600 pass and the values just outside, 0.49
  // and 600.01, do not.
  EXPECT_EQ(AV::validateDuration(0.5), ValidationResult::valid());
  EXPECT_EQ(AV::validateDuration(600), ValidationResult::valid());
  // Exact comparison of doubles works here because the duration is carried into the result without
  // arithmetic.
  EXPECT_EQ(AV::validateDuration(0.49), ValidationResult::tooShort(0.49));
  EXPECT_EQ(AV::validateDuration(600.01), ValidationResult::tooLong(600.01));
  // Equality needs the same payload, so 0.3 differs from 0.2 within one kind, and the same kind,
  // so a payload of 1 does not make tooShort equal to tooLong.
  EXPECT_NE(AV::validateDuration(0.3), ValidationResult::tooShort(0.2));
  EXPECT_NE(ValidationResult::tooShort(1), ValidationResult::tooLong(1));

  EXPECT_EQ(AV::validateFileSize(26'214'400), ValidationResult::valid());
  // One byte above the limit, the smallest size that is refused.
  auto over = AV::validateFileSize(26'214'401);
  // Stops the test on another kind, since the size fields carry a meaning only for fileTooLarge.
  ASSERT_EQ(over.kind, ValidationResult::Kind::fileTooLarge);
  // 26'214'401 / 1'048'576 is 25 plus about 0.00000095. The tolerance of 1e-8 absorbs the digits
  // cut from the literal yet is tight enough to reject a size rounded to 25.
  EXPECT_NEAR(over.sizeMB, 25.00000095, 1e-8);
  EXPECT_EQ(over.maxSizeMB, 25);

  // The warning range leaves out its lower limit and includes its upper one: 300 gives no warning,
  // 300.1 and 600 do. At 600.1 the recording is already too long, so validateDuration reports it
  // and no warning applies.
  EXPECT_TRUE(AV::shouldWarnDuration(600));
  EXPECT_TRUE(AV::shouldWarnDuration(300.1));
  EXPECT_FALSE(AV::shouldWarnDuration(300));
  EXPECT_FALSE(AV::shouldWarnDuration(600.1));
}
