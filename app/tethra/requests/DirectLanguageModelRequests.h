#pragma once
// Small, fast language-model calls for the keyboard: quick-reply suggestions, whole
// sentences and word completions, sent straight to OpenAI, Anthropic or Gemini with the model
// chosen for them (the configuration's Power Mode model, else a small fast one), a short
// time-out and a small token limit. Any other language model chosen for them (the user's own
// server, this computer's model) is asked through its service, with the same instructions and
// time-out. They keep no state; each call builds its own request, and failures are thrown as
// they come (TranscriptionError for the provider's answers, URLError for the transport).

#include "core/models/AIProvider.h"
#include "core/models/AIProviderConfig.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class FormattingProvider;
class URLSession;

class DirectLanguageModelRequests {
public:
  // The services' hosts; tests point them at a fake peer.
  struct Endpoints {
    std::string openAI = "https://api.openai.com";
    std::string anthropic = "https://api.anthropic.com";
    std::string google = "https://generativelanguage.googleapis.com";
  };

  // The model each service is asked with when the configuration names none: the smallest
  // fast model each one serves today.
  static constexpr std::string_view kOpenAIModel = "gpt-4o-mini";
  static constexpr std::string_view kAnthropicModel = "claude-haiku-4-5";
  static constexpr std::string_view kGeminiModel = "gemini-3.8-flash";
  static constexpr std::string_view kAnthropicVersion = "2023-06-01";

  static constexpr std::string_view kQuickSuggestionSystemPrompt =
      "You are a helpful assistant that generates response suggestions based on context. When screen content is "
      "provided, your suggestions MUST be directly relevant to what the user is viewing. Be concise and natural.";
  static constexpr std::string_view kSentencePredictionSystemPrompt =
      "You are a helpful assistant that predicts what the user wants to type next based on their current context. "
      "When screen content is provided, your predictions MUST be directly relevant to what the user is viewing. Be "
      "concise and natural.";

  // What sets the three calls apart.
  struct Member {
    std::string_view systemPrompt;  // empty: none
    int maxTokens = 0;
    double temperature = 0;
    platform::Clock::Duration timeout{};
  };
  static const Member kQuickSuggestions;
  static const Member kSentencePredictions;
  static const Member kWordCompletions;
  // What a service is told for word completions, which have no system prompt of their own.
  static constexpr std::string_view kWordCompletionServicePrompt =
      "You are a word prediction assistant. Return ONLY the predicted words, one per line.";

  // Whether the calls below go straight to `provider` (OpenAI, Anthropic, Gemini).
  static bool speaksTo(AIProvider provider);

  static constexpr std::size_t kMaxSentences = 4;
  static constexpr std::size_t kMaxWords = 5;
  static constexpr std::size_t kWordLengthLimit = 30;  // a word of this many characters or more is dropped
  static constexpr std::size_t kWordContextCharacters = 100;

  DirectLanguageModelRequests(URLSession& session, platform::Clock& clock);
  DirectLanguageModelRequests(URLSession& session, platform::Clock& clock, Endpoints endpoints);

  // The reply text exactly as the service sent it.
  boost::asio::awaitable<std::string> requestQuickSuggestionText(std::string prompt, AIProviderConfig config,
                                                                 AIProvider provider);
  // One to four sentences; a reply without any throws unexpectedResponse("No predictions generated").
  boost::asio::awaitable<std::vector<std::string>> requestSentencePredictions(std::string prompt, AIProviderConfig config,
                                                                            AIProvider provider);
  // Up to five words; none is an answer too.
  boost::asio::awaitable<std::vector<std::string>> requestWordCompletions(std::string prefix, std::string context,
                                                                        std::string language, AIProviderConfig config,
                                                                        AIProvider provider);
  // The same three, asked of a chosen service.
  boost::asio::awaitable<std::string> requestQuickSuggestionText(std::string prompt, FormattingProvider& service);
  boost::asio::awaitable<std::vector<std::string>> requestSentencePredictions(std::string prompt, FormattingProvider& service);
  boost::asio::awaitable<std::vector<std::string>> requestWordCompletions(std::string prefix, std::string context,
                                                                        std::string language, FormattingProvider& service);

  // The model a call for `provider` asks for: the configuration's Power Mode model (where the
  // choice of a model for language-model work is kept), else the small one above.
  static std::string modelFor(const AIProviderConfig& config, AIProvider provider);

  // The user message of a word completion (only the context's last 100 characters).
  static std::string wordPredictionPrompt(std::string_view prefix, std::string_view context, std::string_view language);
  // The reply's lines as sentences (trimmed, blank ones dropped, the first four) and as words
  // (trimmed, blank and long ones dropped, the first five).
  static std::vector<std::string> sentenceLines(std::string_view reply);
  static std::vector<std::string> wordLines(std::string_view reply);

private:
  boost::asio::awaitable<std::string> send(std::string userMessage, const AIProviderConfig& config, AIProvider provider,
                                           const Member& member);
  boost::asio::awaitable<std::string> ask(std::string userMessage, FormattingProvider& service, const Member& member);
  URLSession& session_;
  platform::Clock& clock_;
  Endpoints endpoints_;
};

}  // namespace orvale
