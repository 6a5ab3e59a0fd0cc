// A stopped batch capture: its segment transcribed, vocabulary applied, formatted and
// translated as the settings ask, and the result handed to the keyboard.

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraError.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/models/PromptContext.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/protocols/TranslationProvider.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

#include <exception>
#include <filesystem>

namespace orvale {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

namespace {
std::string key(std::string_view k) { return std::string(k); }
}  // namespace

boost::asio::awaitable<void> TethraSessionManager::processAudioSegment(std::optional<std::filesystem::path> url) {
  if (!url) {
    log("No audio URL for processing", LogEntry::LogLevel::error);
    writeResult("error", "No audio recorded");
    co_return;
  }
  const bool editMode = isEditMode.get();
  isEditMode = false;
  log(std::string("Processing audio segment (editMode: ") + (editMode ? "true" : "false") + ")");

  auto& settings = *deps_.settings;
  settings.refreshFromKeyboardSelections();
  // Failures are kept as values and reported once, after the awaited work.
  std::optional<std::string> failure;
  std::string text;
  try {
    auto transcriber = deps_.providers->createTranscriptionProvider(settings.selectedTranscriptionProvider.get());
    if (!transcriber) throw TethraError::recordingFailed("No transcription provider configured");
    std::filesystem::path segment = *url;
    std::optional<Language> language = settings.effectiveDictationLanguage();
    std::optional<std::string> noHint;
    auto transcript = co_await transcriber->transcribe(segment, language, noHint);
    text = settings.applyVocabulary(transcript);

    if (editMode) {
      // The spoken text is the instruction; the edited text is the result.
      text = co_await applyEdit(text);
    } else {
      auto context = PromptContext::from(settings.activeContext(), std::nullopt, settings.globalMemory.get(),
                                         settings.vocabularyEntries(), {});
      const auto& customTemplate = settings.selectedCustomTemplate.get();
      const bool needsFormatting = customTemplate.has_value() || settings.selectedMode.get() != FormattingMode::raw ||
                                   context.hasFormatting() || context.hasMemory();
      // Formatting and translation both use the provider chosen for translation.
      const auto provider = settings.selectedTranslationProvider.get();
      if (needsFormatting) {
        if (auto formatter = deps_.providers->createFormattingProvider(provider)) {
          std::optional<std::string> customPrompt;
          if (customTemplate) customPrompt = customTemplate->prompt;
          std::optional<PromptContext> promptContext = context;
          text = co_await formatter->format(text, settings.selectedMode.get(), customPrompt, promptContext);
        }
      }

      std::optional<Language> source = settings.effectiveDictationLanguage();
      if (!source) source = settings.selectedDictationLanguage.get();
      const Language target = settings.selectedTargetLanguage.get();
      if (settings.isTranslationEnabled.get() && (!source || *source != target)) {
        if (auto translator = deps_.providers->createTranslationProvider(provider)) {
          std::optional<std::string> translated;
          std::string translationError;
          try {
            translated = co_await translator->translate(text, source, target);
          } catch (const std::exception& e) {
            translationError = e.what();
          }
          if (translated) {
            text = *translated;
            log("Translation successful: " + std::string(source ? displayName(*source) : "auto") + " \u2192 " +
                std::string(displayName(target)));
          } else {
            log("Translation failed (continuing with original text): " + translationError, LogEntry::LogLevel::warning);
          }
        }
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    // The segment stays for a later look; the pasteboard and the last result are untouched.
    writeResult("error", *failure);
    co_return;
  }
  deliverResult(text, *url);
}

void TethraSessionManager::deliverResult(const std::string& text, const std::filesystem::path& segment) {
  withDefaults([&](platform::UserDefaults& d) {
    d.set(text, key(K::tethraTranscriptionResult));
    d.set("complete", key(K::tethraProcessingStatus));
  });
  synchronize();
  withDefaults([&](platform::UserDefaults& d) { d.set(text, key(K::lastTranscription)); });
  deps_.pasteboard->setString(text);
  postNotification(N::resultReady);
  std::error_code ignored;
  std::filesystem::remove(segment, ignored);
}

}  // namespace orvale
