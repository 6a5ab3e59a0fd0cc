/*
 * Draws a form with two words and turns a valid pair into a quality-log entry. The words and the
 * submitting flag live in the context's state, which both the drawing and the report action read.
 * One check, canSubmit, decides how the button looks and whether a tap counts. A report marks
 * itself as submitting, writes its entry and then starts a coroutine that waits, clears the
 * pre-fill and calls onDismiss. The cross and Cancel call onDismiss directly and leave the
 * pre-fill alone.
 */
#include "keyboard/panels/ReportTypoPanel.h"

#include "core/models/CorrectionQualityEntry.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale::keyboard {

using namespace ui;
namespace text = platform::text;

namespace {

// The close after a report. It runs even when the user closed the panel meanwhile: the panel's
// own state is then gone (its binding does nothing) and the parent's close is called again.
boost::asio::awaitable<void> closeLater(platform::Clock& clock, Binding<bool> isSubmitting,
                                        std::weak_ptr<KeyboardViewModel> viewModel, std::function<void()> onDismiss) {
  // The binding, weak pointer and callback are taken by value, so they live in the coroutine while
  // it sleeps, even if the panel is gone. The clock is only a reference and must outlive the wait.
  const auto delay = platform::seconds(ReportTypoPanel::kCloseDelay);
  co_await clock.sleepFor(delay);
  isSubmitting.set(false);
  // The weak pointer keeps a pending close from holding the view model alive. When the model is
  // gone, onDismiss is not called either.
  auto vm = viewModel.lock();
  if (!vm) co_return;
  // Cleared before the close, so that the next opening does not offer a word already reported.
  vm->reportTypoOriginalWord = std::string();
  if (onDismiss) onDismiss();
}

// Correction and capitals are off because the misspelling itself is the data; a helpful change to
// it would spoil the report. The identifier sits on the text field, not on the labelled column
// around it.
Node wordField(const char* label, const char* placeholder, Binding<std::string> value, std::string id) {
  Node field = VStack({TextField(placeholder, std::move(value))
                           .textFieldStyle("plain")
                           .font(Font::system(16))
                           .foregroundStyle(Color::white(1))
                           .autocorrectionDisabled()
                           .textInputAutocapitalization("never")
                           .frameLimits(0, infinity, {}, {})
                           .accessibilityIdentifier(std::move(id))})
                   .frameLimits(0, infinity, {}, {})
                   .padding("horizontal", 12)
                   .padding("vertical", 10)
                   .background(RoundedRectangle(8).fill(Color::white(1, 0.1)));
  return VStack({Text(label).font(Font::system(10, "medium")).foregroundStyle(Color::white(1, 0.5)), std::move(field)}, 4, "leading")
      .frameLimits(0, infinity, {}, {}, "leading");
}

}  // namespace

// "Teh " against "teh" trims to "Teh" and "teh", which are equal in lower case, so it is refused;
// "teh" against "the" passes. A line break is not trimmed, so "teh\n" against "teh" also counts as
// different.
bool ReportTypoPanel::canSubmit(std::string_view misspelledWord, std::string_view correctWord) {
  const auto typed = text::trimWhitespace(misspelledWord);
  const auto wanted = text::trimWhitespace(correctWord);
  return !typed.empty() && !wanted.empty() && text::lowercased(typed) != text::lowercased(wanted);
}

Node ReportTypoPanel::body(Context& ctx) const {
  auto vm = viewModel;
  if (vm) ctx.observe(*vm);
  // The panel is made anew for each opening, so its first state is the pre-fill.
  auto misspelledWord = ctx.state<std::string>("misspelledWord", vm ? vm->reportTypoOriginalWord.get() : std::string());
  auto correctWord = ctx.state<std::string>("correctWord", "");
  auto isSubmitting = ctx.state<bool>("isSubmitting", false);
  // Worked out again on each drawing, so the button follows the typing.
  const bool submittable = canSubmit(misspelledWord.get(), correctWord.get());
  auto s = services;
  auto dismiss = onDismiss;
  // The report action runs on a later tap, so what it needs from the context is taken out here and
  // the context itself is not captured.
  platform::Clock* clock = &ctx.clock();
  auto executor = ctx.runtime().executor();
  std::weak_ptr<KeyboardViewModel> weak = vm;

  auto report = [=] {
    // Checked again on the values at the time of the tap. A second tap during the delay finds the
    // submitting flag set and writes no second entry.
    if (isSubmitting.get() || !canSubmit(misspelledWord.get(), correctWord.get())) return;
    isSubmitting.set(true);
    if (s) s->playSound(KeyboardHaptics::firmSoundID);
    auto model = weak.lock();
    std::string before;
    // With no view model, no proxy or no text before the cursor, this stays empty; the entry then
    // has an empty context and cursor position 0.
    if (auto proxy = model ? model->textDocumentProxy.lock() : nullptr) before = proxy->documentContextBeforeInput().value_or("");
    const std::string language = KeyboardSettings::load(s ? s->suite.get() : nullptr).spokenLanguage;
    CorrectionQualityEntry entry;
    entry.timestamp = clock->now();
    entry.originalWord = std::string(text::trimWhitespace(misspelledWord.get()));
    entry.correctedWord = std::string(text::trimWhitespace(correctWord.get()));
    entry.contextBefore = CorrectionQualityLogService::contextBefore(before, entry.originalWord);
    // Left empty even when there is text after the cursor.
    entry.contextAfter = "";
    entry.language = language;
    entry.cursorPosition = static_cast<std::int64_t>(text::characterCount(before));
    entry.type = CorrectionType::reported;
    entry.rating = CorrectionQualityRating::pending;
    // The log line carries the words' lengths: what the user typed stays out of the shared log.
    const std::string line = "Quality log [reported]: " + std::to_string(text::characterCount(entry.originalWord)) +
                             " chars should be " + std::to_string(text::characterCount(entry.correctedWord)) +
                             " chars [lang: " + language + "]";
    // The entry is moved away here, so the log line, which measures its words, has to be built
    // first.
    if (auto* quality = s ? s->qualityLogService() : nullptr) quality->log(std::move(entry));
    if (s) s->logInfo(line, "CorrectionQuality");
    // The submitting flag stays set until this coroutine ends its wait, which keeps the report
    // button disabled for that time.
    boost::asio::co_spawn(executor, closeLater(*clock, isSubmitting.binding(), weak, dismiss), boost::asio::detached);
  };

  // The cross and Cancel play no sound of their own; that is left to onDismiss. Both stay enabled
  // during the delay, so onDismiss must bear being called a second time by the delayed close.
  Node header = HStack({Text("Report Missed Correction").font(Font::system(14, "semibold")).foregroundStyle(Color::white(1)),
                        Spacer(),
                        Button(dismiss, Symbol("xmark.circle.fill").font(Font::system(20)).foregroundStyle(Color::white(1, 0.5)))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("reportTypo.close")})
                    .maxWidthInfinity()
                    .padding("horizontal", 16)
                    .padding("top", 12);
  Node fields = HStack({wordField("Typed", "misspeled", misspelledWord.binding(), "reportTypo.typed"),
                        Symbol("arrow.right").font(Font::system(14)).foregroundStyle(Color::white(1, 0.4)).padding("top", 16),
                        wordField("Should be", "misspelled", correctWord.binding(), "reportTypo.correct")},
                       12)
                    .padding("horizontal", 16);
  auto buttonFace = [](Node label, Color fill) {
    return label.maxWidthInfinity().padding("vertical", 10).background(RoundedRectangle(8).fill(fill));
  };
  const bool submitting = isSubmitting.get();
  Node reportLabel = HStack({submitting ? ProgressView().tint(Color::white(1)).scaleEffect(0.8)
                                        : Symbol("flag.fill").font(Font::system(12)),
                             Text("Report").font(Font::system(14, "semibold"))},
                            6)
                         .foregroundStyle(Color::white(1));
  // The orange fades to 0.3 only when the words don't qualify. While submitting, the button keeps
  // its full colour and shows the progress, though it is disabled too.
  Node buttons =
      HStack({Button(dismiss, buttonFace(Text("Cancel").font(Font::system(14, "medium")).foregroundStyle(Color::white(1, 0.7)),
                                         Color::white(1, 0.1)))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier("reportTypo.cancel"),
              Button(report, buttonFace(std::move(reportLabel), Color::named("orange", submittable ? 1 : 0.3)))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .disabled(!submittable || submitting)
                  .accessibilityIdentifier("reportTypo.report")},
             12)
          .maxWidthInfinity()
          .padding("horizontal", 16)
          .padding("bottom", 12);

  return VStack({std::move(header),
                 Text("Enter the word you typed and what it should have been")
                     .font(Font::system(11))
                     .foregroundStyle(Color::white(1, 0.6))
                     .padding("horizontal", 16),
                 std::move(fields), std::move(buttons)},
                12)
      .frameLimits({}, infinity, {}, infinity)
      .background(Color::white(0.12))
      .transition("opacity")
      .accessibilityIdentifier("panel.reportTypo");
}

}  // namespace orvale::keyboard
