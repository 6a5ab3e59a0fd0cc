#include "keyboard/typing/TypingServices.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/SharedLogManager.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/MainLoop.h"
#include "platform/ui/Haptics.h"

namespace orvale::keyboard {

std::shared_ptr<const TypingServices> TypingServices::forProcess(std::shared_ptr<platform::UserDefaults> suite) {
  auto s = std::make_shared<TypingServices>();
  s->suite = std::move(suite);
  s->correction = [](std::string_view word, std::string_view language) {
    return MultiLanguageSpellChecker::shared().correction(word, language);
  };
  s->processServices = true;
  s->clock = &platform::Clock::system();
  s->executor = platform::MainLoop::executor();
  return s;
}

bool TypingServices::hapticsEnabled() const {
  return KeyboardSettings::storedBool(suite.get(), KeyboardHaptics::settingKey).value_or(true);
}

void TypingServices::playSound(int soundID) const {
  if (hapticsEnabled()) ui::haptics::systemSound(soundID);
}

bool TypingServices::smartPunctuationEnabled() const {
  return KeyboardSettings::storedBool(suite.get(), "keyboardSmartPunctuation").value_or(true);
}

AutocorrectHistoryService* TypingServices::historyService() const {
  return history ? history : processServices ? &AutocorrectHistoryService::shared() : nullptr;
}

CorrectionQualityLogService* TypingServices::qualityLogService() const {
  return qualityLog ? qualityLog : processServices ? &CorrectionQualityLogService::shared() : nullptr;
}

void TypingServices::logInfo(std::string message, std::string category) const {
  SharedLogManager* writer = log ? log : processServices ? &SharedLogManager::shared() : nullptr;
  if (writer) writer->log(std::move(message), std::move(category), LogEntry::LogLevel::info);
}

}  // namespace orvale::keyboard
