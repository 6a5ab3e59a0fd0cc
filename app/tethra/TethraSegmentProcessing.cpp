/*
 * Takes a recorded segment through transcription and vocabulary, then either through an edit or
 * through formatting and translation, and hands the outcome to the keyboard. Settings are
 * refreshed before they are read, and delivery starts only once the awaited work has succeeded.
 * Errors in transcription, editing or formatting end the run, while a translation error only costs
 * the translation. The segment file is removed last, so a run that failed still has its audio.
 */
#include "app/tethra/TethraSegmentProcessing.h"

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraError.h"
#include "app/tethra/TethraEditMode.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "core/Constants.h"
#include "core/models/PromptContext.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/protocols/TranslationProvider.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"

#include <exception>
#include <filesystem>

namespace orvale {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

// The url is taken by value, so the coroutine owns it across its suspensions and can still delete
// the file at the end.
boost::asio::awaitable<void> TethraSegmentProcessing::processAudioSegment(std::optional<std::filesystem::path> url,
                                                                          bool editMode, double dictationSeconds) {
  if (!url) {
    channel_.log("No audio URL for processing", LogEntry::LogLevel::error);
    channel_.writeResult("error", "No audio recorded");
    co_return;
  }
  channel_.log(std::string("Processing audio segment (editMode: ") + (editMode ? "true" : "false") + ")");

  auto& settings = settings_;
  // Must come before the provider, language and mode are read below, or the run would use choices
  // older than the keyboard's.
  settings.refreshFromKeyboardSelections();
  // Failures are kept as values and reported once, after the awaited work.
  std::optional<std::string> failure;
  std::string text;
  try {
    auto transcriber = providers_.createTranscriptionProvider(settings.providers().selectedTranscriptionProvider.get());
    if (!transcriber) throw TethraError::recordingFailed("No transcription provider configured");
    std::filesystem::path segment = *url;
    std::optional<Language> language = settings.effectiveDictationLanguage();
    std::optional<std::string> noHint;
    auto transcript = co_await transcriber->transcribe(segment, language, noHint);
    // Applied before the branch, so an edit instruction gets the same vocabulary corrections as
    // dictated text.
    text = settings.applyVocabulary(transcript);

    if (editMode) {
      // The spoken text is the instruction; the edited text is the result.
      text = co_await editMode_.applyEdit(text, dictationSeconds);
    } else {
      text = co_await formatAndTranslate(text);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    // The segment stays for a later look; the pasteboard and the last result are untouched.
    channel_.writeResult("error", *failure);
    co_return;
  }
  // Written before the notification goes out, so a keyboard that reads its keys on resultReady
  // finds the new text.
  writeDeliveredResult(text, false);
  channel_.post(N::resultReady);
  std::error_code ignored;
  // The error_code overload keeps a failed deletion from throwing: the result has already been
  // delivered, and a leftover file must not turn that into an error.
  std::filesystem::remove(*url, ignored);
}

// One reason is enough. With raw mode, no template and no context, a global memory text alone
// still makes this true. The prompt context is built from the same settings as in
// formatAndTranslate, and the two should be changed together.
bool TethraSegmentProcessing::formattingRequested() const {
  auto& settings = settings_;
  auto context = PromptContext::from(settings.activeContext(), std::nullopt, settings.memory().globalMemory.get(),
                                     settings.vocabularyEntries(), {});
  return settings.selectedCustomTemplate.get().has_value() || settings.selectedMode.get() != FormattingMode::raw ||
         context.hasFormatting() || context.hasMemory();
}

boost::asio::awaitable<std::string> TethraSegmentProcessing::formatAndTranslate(std::string text) {
  auto& settings = settings_;
  // Formatted by the formatting choices over the active context, as the app's own dictation is
  // (a choice passed over is in the log); translated by the translator in use.
  if (formattingRequested()) {
    const auto context = settings.activeContext();
    // Without a usable formatter the text goes on unformatted and translation still gets its turn.
    // An exception from format is not caught here and ends the caller's run.
    if (auto formatter = providers_.chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, context).service) {
      const auto& customTemplate = settings.selectedCustomTemplate.get();
      // Copied into a local so that the prompt stays unchanged while format is suspended, even if
      // the template setting changes meanwhile.
      std::optional<std::string> customPrompt;
      if (customTemplate) customPrompt = customTemplate->prompt;
      std::optional<PromptContext> promptContext = PromptContext::from(
          context, std::nullopt, settings.memory().globalMemory.get(), settings.vocabularyEntries(), {});
      const FormattingMode mode = settings.selectedMode.get();
      text = co_await formatter->format(text, mode, customPrompt, promptContext);
    }
  }

  std::optional<Language> source = settings.effectiveDictationLanguage();
  if (!source) source = settings.selectedDictationLanguage.get();
  const Language target = settings.selectedTargetLanguage.get();
  // An unknown source counts as different from the target. Spanish to Spanish is skipped, English
  // to Spanish is translated, and no source to Spanish is translated and logged as auto.
  if (settings.isTranslationEnabled.get() && (!source || *source != target)) {
    if (auto translator = providers_.createTranslationProvider(settings.providers().translationProviderInUse())) {
      // Stays empty if translate throws, which is how the code below tells failure from success;
      // text is overwritten only on success, so the untranslated version survives.
      std::optional<std::string> translated;
      std::string translationError;
      try {
        translated = co_await translator->translate(text, source, target);
      } catch (const std::exception& e) {
        translationError = e.what();
      }
      if (translated) {
        text = *translated;
        channel_.log("Translation successful: " + std::string(source ? displayName(*source) : "auto") + " \u2192 " +
            std::string(displayName(target)));
      } else {
        channel_.log("Translation failed (continuing with original text): " + translationError, LogEntry::LogLevel::warning);
      }
    }
  }
  co_return text;
}

// Text and status are set in one pass, the text first, and synchronized before lastTranscription
// and the pasteboard follow. A streamed result also removes the streaming transcript, so that no
// partial text remains beside the final one.
void TethraSegmentProcessing::writeDeliveredResult(const std::string& text, bool streamed) {
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(text, keyString(K::tethraTranscriptionResult));
    d.set("complete", keyString(K::tethraProcessingStatus));
    if (streamed) d.removeObject(keyString(K::tethraStreamingTranscript));
  });
  channel_.synchronize();
  channel_.withDefaults([&](platform::UserDefaults& d) { d.set(text, keyString(K::lastTranscription)); });
  pasteboard_->setString(text);
}

}  // namespace orvale
