#pragma once
// A request handed to the app on behalf of the app the user is typing in (record and
// transcribe, edit, AI processing, predictions, start a Tethra session), and its answer.
// Both travel as JSON through the app-group defaults.

#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class KeyboardActionType { transcription, edit, aiProcess, prediction, enableTethra };
ORVALE_RAW_ENUM(KeyboardActionType, {KeyboardActionType::transcription, "transcription"},
                {KeyboardActionType::edit, "edit"}, {KeyboardActionType::aiProcess, "aiProcess"},
                {KeyboardActionType::prediction, "prediction"}, {KeyboardActionType::enableTethra, "enableTethra"})

std::string_view displayName(KeyboardActionType t);
// Status line while the request runs.
std::string_view processingMessage(KeyboardActionType t);
// Status line when it succeeds.
std::string_view completedMessage(KeyboardActionType t);
// Symbol name.
std::string_view icon(KeyboardActionType t);
// Needs a running Tethra session (every type but `enableTethra`).
bool requiresTethra(KeyboardActionType t);
bool supportsAutoReturn(KeyboardActionType t);

enum class KeyboardActionStatus { pending, starting, recording, processing, streaming, complete, error, cancelled };
ORVALE_RAW_ENUM(KeyboardActionStatus, {KeyboardActionStatus::pending, "pending"},
                {KeyboardActionStatus::starting, "starting"}, {KeyboardActionStatus::recording, "recording"},
                {KeyboardActionStatus::processing, "processing"}, {KeyboardActionStatus::streaming, "streaming"},
                {KeyboardActionStatus::complete, "complete"}, {KeyboardActionStatus::error, "error"},
                {KeyboardActionStatus::cancelled, "cancelled"})

bool isActive(KeyboardActionStatus s);
bool shouldShowOverlay(KeyboardActionStatus s);

struct KeyboardAction {
  // The app the user is typing in.
  struct SourceApp {
    std::optional<std::string> urlScheme;  // with or without "://"
    std::optional<std::string> bundleId;
    std::optional<std::string> name;
  };

  platform::UUID id;
  KeyboardActionType type = KeyboardActionType::transcription;
  platform::Date timestamp;
  std::optional<std::string> sourceAppURLScheme;
  std::optional<std::string> sourceAppBundleId;
  std::optional<std::string> sourceAppName;
  bool autoReturnRequested = false;
  std::optional<FormattingMode> formattingMode;
  bool translateEnabled = false;
  std::optional<Language> targetLanguage;
  std::optional<platform::UUID> customTemplateId;
  std::optional<std::string> originalText;   // edit
  std::optional<std::string> textToProcess;  // aiProcess
  std::optional<platform::UUID> contextId;
  std::optional<std::string> contextName;
  std::optional<platform::UUID> powerModeId;
  std::optional<std::string> powerModeName;
  std::optional<std::string> typingContext;  // prediction
  std::optional<std::string> activeContextName;
  std::optional<platform::UUID> activeContextId;

  // Each factory gives a new identifier and the current time; fields it does not name stay
  // absent or false.
  static KeyboardAction transcription(FormattingMode mode, bool translate, std::optional<Language> targetLanguage,
                                      std::optional<platform::UUID> customTemplateId,
                                      std::optional<SourceApp> sourceApp, bool autoReturn);
  static KeyboardAction edit(std::string originalText, std::optional<FormattingMode> mode,
                             std::optional<SourceApp> sourceApp, bool autoReturn);
  static KeyboardAction aiProcess(std::string text, std::optional<platform::UUID> contextId,
                                  std::optional<std::string> contextName, std::optional<platform::UUID> powerModeId,
                                  std::optional<std::string> powerModeName, bool translate,
                                  std::optional<Language> targetLanguage, std::optional<SourceApp> sourceApp,
                                  bool autoReturn);
  static KeyboardAction prediction(std::string typingContext, std::optional<platform::UUID> activeContextId,
                                   std::optional<std::string> activeContextName, std::optional<SourceApp> sourceApp,
                                   bool autoReturn);
  static KeyboardAction enableTethra(std::optional<SourceApp> sourceApp, bool autoReturn);

  platform::json::Json toJSON() const;
  static KeyboardAction fromJSON(const platform::json::Json& j);
};

struct KeyboardActionResult {
  platform::UUID actionId;  // the request answered
  KeyboardActionType type = KeyboardActionType::transcription;
  KeyboardActionStatus status = KeyboardActionStatus::complete;
  platform::Date timestamp;
  std::optional<std::string> resultText;
  std::optional<std::vector<std::string>> predictions;
  std::optional<std::string> errorMessage;
  std::optional<double> duration;       // seconds from acknowledgement to answer
  std::optional<double> estimatedCost;  // dollars

  bool operator==(const KeyboardActionResult&) const = default;

  bool isSuccess() const { return status == KeyboardActionStatus::complete && !errorMessage; }

  platform::json::Json toJSON() const;
  static KeyboardActionResult fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
