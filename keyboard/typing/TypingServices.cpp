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
  s->history = &AutocorrectHistoryService::shared();
  s->qualityLog = &CorrectionQualityLogService::shared();
  s->log = &SharedLogManager::shared();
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

void TypingServices::logInfo(std::string message, std::string category) const {
  if (log) log->log(std::move(message), std::move(category), LogEntry::LogLevel::info);
}

}  // namespace orvale::keyboard
