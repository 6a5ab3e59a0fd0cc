#pragma once
// What the typing surface's keys use besides the host field and the view model: the app
// group's suite (its settings kept in memory until the suite changes), the spell checker, the autocorrect history,
// the correction-quality log, the shared log, the clock and the main loop. The process's
// services by default; tests give their own.

#include "keyboard/prediction/Prediction.h"
#include "keyboard/typing/KeyboardSettingsCache.h"
#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

class AutocorrectHistoryService;
class CorrectionQualityLogService;
class KeyboardLogWriter;

struct TypingServices {
  // `startsSentence`: nothing but spaces, or the end of a sentence, comes before the word (a
  // capital says nothing there; inside a sentence it marks a name).
  using Correction = std::function<std::optional<std::string>(std::string_view word, std::string_view language,
                                                               bool startsSentence)>;

  std::shared_ptr<platform::UserDefaults> suite;  // the app group's; null when it cannot be opened
  Correction correction;                          // the spell checker's replacement for a finished word
  AutocorrectHistoryService* history = nullptr;
  CorrectionQualityLogService* qualityLog = nullptr;
  KeyboardLogWriter* log = nullptr;
  // The word suggestions for a typing context, a context name and a language.
  using Predict = std::function<boost::asio::awaitable<std::vector<Prediction>>(
      PredictionInput context, std::optional<std::string> contextName, std::string language)>;
  Predict predict;
  // Reports of a taken suggestion and of the ones passed over; they run on their own.
  std::function<void(std::string accepted, std::optional<std::string> previousWord)> reportAccepted;
  std::function<void(std::vector<std::string> rejected, std::string accepted, std::optional<std::string> previousWord)>
      reportRejected;
  // The history, quality log and log above, when null, are the process's own, made on first use.
  bool processServices = false;
  platform::Clock* clock = nullptr;
  boost::asio::any_io_executor executor;  // the main loop
  // The settings and exclusions of `suite` as a key reads them: loaded again only when the
  // suite changed.
  std::shared_ptr<KeyboardSettingsCache> settingsCache = std::make_shared<KeyboardSettingsCache>();

  // The process's services over `suite`.
  static std::shared_ptr<const TypingServices> forProcess(std::shared_ptr<platform::UserDefaults> suite);

  // The typing settings of `suite` as they are now.
  std::shared_ptr<const KeyboardSettings> settings() const;
  // What autocorrect leaves alone in `suite` as it is now: the personal dictionary and the
  // refused corrections.
  std::shared_ptr<const AutocorrectExclusions> exclusions() const;
  // "keyboardHapticFeedback": on unless it holds false.
  bool hapticsEnabled() const;
  // The system sound (1519 the click, 1520 the firmer tap) when haptics are on.
  void playSound(int soundID) const;
  // "keyboardSmartPunctuation": on unless it holds false.
  bool smartPunctuationEnabled() const;
  AutocorrectHistoryService* historyService() const;
  CorrectionQualityLogService* qualityLogService() const;
  // A line of the shared log at level info; never holds typed text.
  void logInfo(std::string message, std::string category) const;
};

}  // namespace orvale::keyboard
