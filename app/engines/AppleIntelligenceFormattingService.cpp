/*
 * Formats text by handing an on-device language model a set of session instructions and a prompt,
 * then returning its reply whole or piece by piece. Both ways start with preflight, which asks the
 * model for its availability and then looks at the switch in the copied settings.
 * buildInstructions sets the standing rules for the session, and buildPrompt wraps the text
 * itself. format reports errors by throwing, while formatStreaming delivers a failed preflight
 * through the stream it returns. The fallback class refuses every request.
 */
#include "app/engines/AppleIntelligenceFormattingService.h"

#include "app/engines/LocalProviderError.h"
#include "core/models/TranscriptionError.h"

#include <boost/asio/this_coro.hpp>

namespace orvale {

// Opens the instructions of every session, whatever the mode. The last line matters because the
// reply goes to the caller as it is, with nothing stripped from it.
const std::string AppleIntelligenceFormattingService::kBaseInstructions =
    "You are a professional writing assistant. Your task is to improve and format text while:\n"
    "- Preserving the original meaning and intent exactly\n"
    "- Fixing grammar, spelling, and punctuation errors\n"
    "- Maintaining the speaker's voice and style\n"
    "- Keeping technical terms, proper nouns, and names unchanged\n"
    "- Never adding new information or opinions\n\n"
    "Output ONLY the formatted text. Do not add explanations, commentary, or notes.";
// The mode texts go into the prompt next to the user's text, not into the session instructions.
const std::string AppleIntelligenceFormattingService::kEmailInstruction =
    "Format this as a professional email:\n"
    "- Add appropriate greeting (Dear/Hi/Hello based on formality)\n"
    "- Structure the body with clear paragraphs\n"
    "- Add appropriate closing (Best regards/Thanks/Sincerely)\n"
    "- Fix any grammar or spelling errors\n"
    "- Keep the original message and intent intact";
const std::string AppleIntelligenceFormattingService::kFormalInstruction =
    "Rewrite this in formal, professional language:\n"
    "- Use complete sentences with proper structure\n"
    "- Avoid contractions (don't \u2192 do not)\n"
    "- Use precise, professional vocabulary\n"
    "- Fix grammar, spelling, and punctuation\n"
    "- Maintain the original meaning exactly";
const std::string AppleIntelligenceFormattingService::kCasualInstruction =
    "Rewrite this in a casual, conversational tone:\n"
    "- Use natural, everyday language\n"
    "- Contractions are fine (I'm, don't, won't)\n"
    "- Keep it friendly and approachable\n"
    "- Fix obvious errors but maintain casual feel\n"
    "- Preserve the original meaning";

namespace {
// An empty string counts as absent, so a blank setting adds no bare heading to the instructions
// and does not displace the mode's text.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }
}  // namespace

// The settings are copied, but the model is held by reference and must outlive both the service
// and the streams it started.
AppleIntelligenceFormattingService::AppleIntelligenceFormattingService(AppleIntelligenceConfig config,
                                                                       platform::OnDeviceLanguageModel& model)
    : config_(std::move(config)), model_(model) {}

std::pair<bool, std::optional<std::string>> AppleIntelligenceFormattingService::checkAvailability() const {
  using A = platform::LanguageModelAvailability;
  switch (model_.availability()) {
    case A::available: return {true, std::nullopt};
    case A::deviceNotEligible:
      return {false, "this computer cannot run an on-device language model"};
    case A::intelligenceNotEnabled:
      return {false, "it is switched off. Switch it on in Settings \u203A Transcription & AI."};
    case A::modelNotReady: return {false, "it is still loading. Please wait and try again."};
    // Leaves the switch for the general answer below, which a value without a case of its own also
    // reaches.
    case A::unavailableOtherReason: break;
  }
  return {false, "no on-device language model is installed on this computer"};
}

// The parts keep a fixed order: base rules, preferences, context, additional instructions. A
// context with only contextMemory set gives the base rules followed by one "Context:" paragraph.
std::string AppleIntelligenceFormattingService::buildInstructions(const std::optional<PromptContext>& context) {
  std::string out = kBaseInstructions;
  if (!context) return out;
  if (present(context->globalMemory)) out += "\n\nUser preferences: " + *context->globalMemory;
  if (present(context->contextMemory)) out += "\n\nContext: " + *context->contextMemory;
  if (present(context->customInstructions)) out += "\n\nAdditional instructions: " + *context->customInstructions;
  return out;
}

std::string AppleIntelligenceFormattingService::buildPrompt(const std::string& text, FormattingMode mode,
                                                            const std::optional<std::string>& customPrompt,
                                                            const std::optional<PromptContext>& context) {
  // The first match wins: a custom prompt beats even raw mode, raw sends the bare text, and the
  // context's own instructions replace the mode's text. Raw text still goes to a session that
  // carries the base rules.
  if (present(customPrompt)) return *customPrompt + "\n\nText to format:\n" + text;
  if (mode == FormattingMode::raw) return text;
  if (context && present(context->customInstructions)) return *context->customInstructions + "\n\nText to process:\n" + text;
  // Casual is the default, used for a mode that is neither raw, email nor formal.
  const std::string* instruction = &kCasualInstruction;
  if (mode == FormattingMode::email) instruction = &kEmailInstruction;
  if (mode == FormattingMode::formal) instruction = &kFormalInstruction;
  return *instruction + "\n\nText to format:\n" + text;
}

// Availability comes before the switch, so a computer without a model is told that and not asked
// to switch something on. Availability is live; the switch is the value copied at construction.
std::optional<LocalProviderError> AppleIntelligenceFormattingService::preflight() const {
  auto [available, reason] = checkAvailability();
  if (!available) return LocalProviderError::appleIntelligenceNotAvailable(reason.value_or(""));
  if (!config_.isEnabled) return LocalProviderError::appleIntelligenceNotEnabled();
  return std::nullopt;
}

asio::awaitable<std::string> AppleIntelligenceFormattingService::format(std::string text, FormattingMode mode,
                                                                        std::optional<std::string> customPrompt,
                                                                        std::optional<PromptContext> context) {
  if (auto error = preflight()) throw *error;
  // The handlers only note the failure, and it is thrown again after the try block. The two known
  // error types keep their type, and other standard exceptions are wrapped as a failed generation.
  std::optional<LocalProviderError> localFailure;
  std::optional<TranscriptionError> sharedFailure;
  std::optional<std::string> otherFailure;
  std::string reply;
  try {
    auto session = model_.makeSession(buildInstructions(context));
    auto prompt = buildPrompt(text, mode, customPrompt, context);
    reply = co_await session->respond(std::move(prompt));
  } catch (const LocalProviderError& e) {
    localFailure = e;
  } catch (const TranscriptionError& e) {
    sharedFailure = e;
  } catch (const std::exception& e) {
    otherFailure = e.what();
  }
  if (localFailure) throw *localFailure;
  if (sharedFailure) throw *sharedFailure;
  if (otherFailure) throw LocalProviderError::appleIntelligenceGenerationFailed(*otherFailure);
  // An empty reply is treated as a failure, so a caller never gets an empty string as formatted
  // text.
  if (reply.empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  co_return reply;
}

asio::awaitable<TextStream> AppleIntelligenceFormattingService::formatStreaming(std::string text, FormattingMode mode,
                                                                                std::optional<std::string> customPrompt,
                                                                                std::optional<PromptContext> context) {
  auto executor = co_await asio::this_coro::executor;
  // Checked at the time of the call but reported from inside the stream, so the caller still
  // receives a stream and meets the error on reading it.
  auto check = preflight();
  // The producer captures the model and not the service, so a stream can go on after the service
  // is destroyed as long as the model exists.
  auto& model = model_;
  // Untied: a consumer that stops reading does not end the model's reply.
  co_return TextStream::start(
      executor,
      [check, &model, text = std::move(text), mode, customPrompt = std::move(customPrompt),
       context = std::move(context)](TextStream::Continuation out) mutable -> asio::awaitable<void> {
        if (check) {
          out.fail(*check);
          co_return;
        }
        auto session = model.makeSession(buildInstructions(context));
        auto prompt = buildPrompt(text, mode, customPrompt, context);
        // Counts the bytes already passed on. It is shared so that copies of the handler continue
        // from the same position.
        auto sent = std::make_shared<std::size_t>(0);
        // Each snapshot holds the reply so far, not just the new part. After "Hel", the snapshot
        // "Hello" yields "lo", and a second "Hello" yields nothing.
        platform::LanguageModelSession::SnapshotHandler onSnapshot =
            [out, sent](std::string snapshot) mutable -> asio::awaitable<void> {
          // Also keeps substr within range: a start beyond the end of a shorter snapshot would
          // throw.
          if (snapshot.size() <= *sent) co_return;
          std::string added = snapshot.substr(*sent);
          *sent = snapshot.size();
          // The count has already moved on before this suspension, so the piece being handed over
          // is not cut out a second time.
          co_await out.yield(std::move(added));
        };
        co_await session->streamResponse(std::move(prompt), std::move(onSnapshot));
      },
      /*tiedToConsumer*/ false, /*capacity*/ 1 << 16);
}

asio::awaitable<std::string> AppleIntelligenceFormattingServiceFallback::format(std::string, FormattingMode,
                                                                                std::optional<std::string>,
                                                                                std::optional<PromptContext>) {
  // The co_return after the throw is never reached, but it makes this function a coroutine, so the
  // error arrives when the result is awaited and not at the call.
  throw LocalProviderError::appleIntelligenceNotAvailable(kReason);
  co_return std::string();
}

}  // namespace orvale
