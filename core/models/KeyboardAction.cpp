/*
 * Creates keyboard requests, answers questions about their types and states, and converts requests
 * and results to and from JSON. The factories start from one shared helper that fills the common
 * fields, then add what their own type needs. Texts and the session requirement come from one
 * table indexed by type. Reading JSON bypasses the factories, so a decoded request keeps the id
 * and timestamp it was written with.
 */
#include "core/models/KeyboardAction.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

using namespace platform::json;

namespace {
// One row of the table below. The views point at string literals, which live as long as the
// program, so the accessors can hand them out without copying.
struct KeyboardActionInfo {
  std::string_view displayName, processingMessage, completedMessage, icon;
  bool requiresTethra;
};
// The enum value is the row index, so the rows must follow the declaration order of
// KeyboardActionType: prediction has value 3 and takes the fourth row. A type inserted in the
// middle needs its row at the same position, or the later types would show each other's texts. The
// index is not range checked, so t must be a declared type.
const KeyboardActionInfo& info(KeyboardActionType t) {
  static const KeyboardActionInfo table[] = {
      {"Recording", "Transcribing...", "Transcription complete", "waveform", true},
      {"Editing", "Editing text...", "Edit complete", "pencil", true},
      {"Processing", "Processing with AI...", "Processing complete", "sparkles", true},
      {"Predicting", "Generating predictions...", "Predictions ready", "text.bubble", true},
      {"Enabling Tethra", "Starting Tethra...", "Tethra active", "link", false},
  };
  return table[static_cast<std::size_t>(t)];
}

// The part shared by the factories. The source app is flattened into three separate optional
// fields; without one, all three stay absent, and a partly filled one leaves just its missing
// parts absent.
KeyboardAction base(KeyboardActionType type, const std::optional<KeyboardAction::SourceApp>& sourceApp, bool autoReturn) {
  KeyboardAction a;
  a.id = platform::UUID::random();
  a.type = type;
  a.timestamp = std::chrono::system_clock::now();
  if (sourceApp) {
    a.sourceAppURLScheme = sourceApp->urlScheme;
    a.sourceAppBundleId = sourceApp->bundleId;
    a.sourceAppName = sourceApp->name;
  }
  a.autoReturnRequested = autoReturn;
  return a;
}
}  // namespace

std::string_view displayName(KeyboardActionType t) { return info(t).displayName; }
std::string_view processingMessage(KeyboardActionType t) { return info(t).processingMessage; }
std::string_view completedMessage(KeyboardActionType t) { return info(t).completedMessage; }
std::string_view icon(KeyboardActionType t) { return info(t).icon; }
bool requiresTethra(KeyboardActionType t) { return info(t).requiresTethra; }
// The same for every type, so it has no column in the table.
bool supportsAutoReturn(KeyboardActionType) { return true; }

// True while the request is waiting or running, false once it has ended in whichever way. The
// switch has no default label, so compilers that check enum switches can warn when a new status is
// not sorted into either group.
bool isActive(KeyboardActionStatus s) {
  switch (s) {
    case KeyboardActionStatus::pending:
    case KeyboardActionStatus::starting:
    case KeyboardActionStatus::recording:
    case KeyboardActionStatus::processing:
    case KeyboardActionStatus::streaming: return true;
    case KeyboardActionStatus::complete:
    case KeyboardActionStatus::error:
    case KeyboardActionStatus::cancelled: return false;
  }
  // Reached only by a value that is no declared status, which then counts as ended.
  return false;
}

// A pending request is active but shows nothing yet; the overlay starts with `starting` and goes
// away with the three final states.
bool shouldShowOverlay(KeyboardActionStatus s) { return isActive(s) && s != KeyboardActionStatus::pending; }

// The mode is a plain argument here, so a transcription made this way has a formatting mode, while
// an edit may lack one.
KeyboardAction KeyboardAction::transcription(FormattingMode mode, bool translate, std::optional<Language> targetLanguage,
                                             std::optional<platform::UUID> customTemplateId,
                                             std::optional<SourceApp> sourceApp, bool autoReturn) {
  auto a = base(KeyboardActionType::transcription, sourceApp, autoReturn);
  a.formattingMode = mode;
  a.translateEnabled = translate;
  a.targetLanguage = targetLanguage;
  a.customTemplateId = customTemplateId;
  return a;
}

// Translation is not offered for edits: translateEnabled keeps its default of false and no target
// language is set.
KeyboardAction KeyboardAction::edit(std::string originalText, std::optional<FormattingMode> mode,
                                    std::optional<SourceApp> sourceApp, bool autoReturn) {
  auto a = base(KeyboardActionType::edit, sourceApp, autoReturn);
  a.originalText = std::move(originalText);
  a.formattingMode = mode;
  return a;
}

// Leaves formattingMode absent. Context and power mode are stored as given, each with id and name
// apart, so one may be present without the other.
KeyboardAction KeyboardAction::aiProcess(std::string text, std::optional<platform::UUID> contextId,
                                         std::optional<std::string> contextName,
                                         std::optional<platform::UUID> powerModeId,
                                         std::optional<std::string> powerModeName, bool translate,
                                         std::optional<Language> targetLanguage, std::optional<SourceApp> sourceApp,
                                         bool autoReturn) {
  auto a = base(KeyboardActionType::aiProcess, sourceApp, autoReturn);
  a.textToProcess = std::move(text);
  a.contextId = contextId;
  a.contextName = std::move(contextName);
  a.powerModeId = powerModeId;
  a.powerModeName = std::move(powerModeName);
  a.translateEnabled = translate;
  a.targetLanguage = targetLanguage;
  return a;
}

// The context goes into the activeContext fields and not into contextId and contextName, which
// aiProcess uses. Code that reads a request has to look at the pair that belongs to its type.
KeyboardAction KeyboardAction::prediction(std::string typingContext, std::optional<platform::UUID> activeContextId,
                                          std::optional<std::string> activeContextName,
                                          std::optional<SourceApp> sourceApp, bool autoReturn) {
  auto a = base(KeyboardActionType::prediction, sourceApp, autoReturn);
  a.typingContext = std::move(typingContext);
  a.activeContextId = activeContextId;
  a.activeContextName = std::move(activeContextName);
  return a;
}

KeyboardAction KeyboardAction::enableTethra(std::optional<SourceApp> sourceApp, bool autoReturn) {
  return base(KeyboardActionType::enableTethra, sourceApp, autoReturn);
}

// Absent optionals produce no key, while the two bools are written even when false, because
// fromJSON requires them. The key strings are repeated there and must be changed in both places.
Json KeyboardAction::toJSON() const {
  return ObjectWriter()
      .set("id", id)
      .set("type", type)
      .set("timestamp", timestamp)
      .set("sourceAppURLScheme", sourceAppURLScheme)
      .set("sourceAppBundleId", sourceAppBundleId)
      .set("sourceAppName", sourceAppName)
      .set("autoReturnRequested", autoReturnRequested)
      .set("formattingMode", formattingMode)
      .set("translateEnabled", translateEnabled)
      .set("targetLanguage", targetLanguage)
      .set("customTemplateId", customTemplateId)
      .set("originalText", originalText)
      .set("textToProcess", textToProcess)
      .set("contextId", contextId)
      .set("contextName", contextName)
      .set("powerModeId", powerModeId)
      .set("powerModeName", powerModeName)
      .set("typingContext", typingContext)
      .set("activeContextName", activeContextName)
      .set("activeContextId", activeContextId)
      .take();
}

// Missing required keys, wrong value types and unknown raw values are rejected; unknown keys are
// ignored. Whether the payload fits the type is not checked: an edit without originalText is read,
// so the code that handles it must cope with the absent text.
KeyboardAction KeyboardAction::fromJSON(const Json& j) {
  ObjectReader r(j);
  KeyboardAction a;
  a.id = r.required<platform::UUID>("id");
  a.type = r.required<KeyboardActionType>("type");
  a.timestamp = r.required<platform::Date>("timestamp");
  a.sourceAppURLScheme = r.optional<std::string>("sourceAppURLScheme");
  a.sourceAppBundleId = r.optional<std::string>("sourceAppBundleId");
  a.sourceAppName = r.optional<std::string>("sourceAppName");
  // Required although the struct has a default, so a request that leaves it out is rejected
  // instead of being read as false.
  a.autoReturnRequested = r.required<bool>("autoReturnRequested");
  a.formattingMode = r.optional<FormattingMode>("formattingMode");
  a.translateEnabled = r.required<bool>("translateEnabled");
  a.targetLanguage = r.optional<Language>("targetLanguage");
  a.customTemplateId = r.optional<platform::UUID>("customTemplateId");
  a.originalText = r.optional<std::string>("originalText");
  a.textToProcess = r.optional<std::string>("textToProcess");
  a.contextId = r.optional<platform::UUID>("contextId");
  a.contextName = r.optional<std::string>("contextName");
  a.powerModeId = r.optional<platform::UUID>("powerModeId");
  a.powerModeName = r.optional<std::string>("powerModeName");
  a.typingContext = r.optional<std::string>("typingContext");
  a.activeContextName = r.optional<std::string>("activeContextName");
  a.activeContextId = r.optional<platform::UUID>("activeContextId");
  return a;
}

// Follows the same rule as the request: only the first four keys are certain to be there, the
// others appear when they hold a value.
Json KeyboardActionResult::toJSON() const {
  return ObjectWriter()
      .set("actionId", actionId)
      .set("type", type)
      .set("status", status)
      .set("timestamp", timestamp)
      .set("resultText", resultText)
      .set("predictions", predictions)
      .set("errorMessage", errorMessage)
      .set("duration", duration)
      .set("estimatedCost", estimatedCost)
      .take();
}

KeyboardActionResult KeyboardActionResult::fromJSON(const Json& j) {
  ObjectReader r(j);
  // The values fill the struct by position, so their order must match its declaration. Swapping
  // resultText with errorMessage, or duration with estimatedCost, would still compile because the
  // types are equal. A braced list is evaluated from left to right, so the first faulty field in
  // this order is the one that fails.
  return KeyboardActionResult{r.required<platform::UUID>("actionId"),
                              r.required<KeyboardActionType>("type"),
                              r.required<KeyboardActionStatus>("status"),
                              r.required<platform::Date>("timestamp"),
                              r.optional<std::string>("resultText"),
                              r.optional<std::vector<std::string>>("predictions"),
                              r.optional<std::string>("errorMessage"),
                              r.optional<double>("duration"),
                              r.optional<double>("estimatedCost")};
}

}  // namespace orvale
