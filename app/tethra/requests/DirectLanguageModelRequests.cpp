/*
 * Turns a prompt into one HTTP exchange with OpenAI, Anthropic or Gemini, or into one call of a
 * chosen formatting service, and tidies the reply. Requests to the three providers go through
 * send, which builds the body, bounds the wait by the clock, checks the status and lets replyText
 * dig out the text; service calls go through ask under the same kind of time limit. Quick
 * suggestions return that text untouched, while sentences and words pass through sentenceLines or
 * wordLines. The calls share just the session, the clock and the endpoints, which they read
 * without changing, so no order between calls is needed.
 */
#include "app/tethra/requests/DirectLanguageModelRequests.h"

#include "core/models/TranscriptionError.h"
#include "core/networking/URLEncoding.h"
#include "core/networking/URLSession.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {

using platform::json::Json;

// The pieces of `text` between newline characters: the platform's whole newline set, that is
// U+000A to U+000D, U+0085, U+2028 and U+2029.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The pieces are views into the text, so the text must outlive them. Empty pieces are kept:
  // "a\r\nb" gives "a", "" and "b", because CR and LF each end a piece, and callers drop the blank
  // one. An empty text gives one empty piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    // A plain char may be signed, in which case 0xC2 or 0xE2 would read as a negative number and
    // the comparisons below would fail.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // The newlines outside ASCII are matched by their UTF-8 bytes: C2 85 for U+0085, E2 80 A8 and
    // E2 80 A9 for U+2028 and U+2029. The size checks come first in each condition so that a
    // sequence cut off at the end of the text is not read past.
    if (c >= 0x0A && c <= 0x0D) length = 1;
    else if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) length = 2;
    else if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
             (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
      length = 3;
    // Stepping one byte at a time is enough even inside a longer character, since UTF-8
    // continuation bytes (80 to BF) can't be mistaken for the lead bytes tested above.
    if (length == 0) {
      ++at;
      continue;
    }
    pieces.push_back(text.substr(start, at - start));
    at += length;
    start = at;
  }
  // Whatever follows the last newline is a piece too, empty if the text ends with one.
  pieces.push_back(text.substr(start));
  return pieces;
}

// Gives null both for a missing key and for a value that isn't an object, so a lookup chain needs
// one check per step. The pointer leads into the object and is valid only while that object lives
// unchanged.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
// Takes null so that the result of member can be handed on unchecked; an empty array also gives
// null, which keeps index 0 in range.
const Json* firstElement(const Json* array) {
  return array && array->is_array() && !array->empty() ? &(*array)[0] : nullptr;
}
std::optional<std::string> stringAt(const Json* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// Follows the provider's path to the text, such as choices[0].message.content for OpenAI, and
// reads only the first element of each array. A missing key, an empty array or a wrong type
// anywhere on the path leaves the text unset and ends in unexpectedResponse; an empty string
// counts as an answer. The default branch reads Gemini's shape, as send has already thrown for
// providers it doesn't build a request for.
std::string replyText(const Json& reply, AIProvider provider) {
  std::optional<std::string> text;
  switch (provider) {
    case AIProvider::openAI:
      if (auto* choice = firstElement(member(reply, "choices")))
        if (auto* message = member(*choice, "message")) text = stringAt(member(*message, "content"));
      if (!text) throw TranscriptionError::unexpectedResponse("Failed to parse OpenAI response");
      break;
    case AIProvider::anthropic:
      if (auto* block = firstElement(member(reply, "content"))) text = stringAt(member(*block, "text"));
      if (!text) throw TranscriptionError::unexpectedResponse("Failed to parse Anthropic response");
      break;
    default:
      if (auto* candidate = firstElement(member(reply, "candidates")))
        if (auto* content = member(*candidate, "content"))
          if (auto* part = firstElement(member(*content, "parts"))) text = stringAt(member(*part, "text"));
      if (!text) throw TranscriptionError::unexpectedResponse("Failed to parse Google response");
      break;
  }
  return *text;
}

// The provider's own message of a refused request, when its body says one.
std::optional<std::string> errorMessage(const platform::Bytes& body) {
  // Runs while another failure is being reported, so a body that doesn't parse, such as an HTML
  // error page, must not throw: that would hide the status code from the caller. An "error" that
  // is a plain string rather than an object also gives no message.
  try {
    auto reply = platform::json::parseJSON(std::string(body.begin(), body.end()));
    if (auto* error = member(reply, "error"); error && error->is_object()) return stringAt(member(*error, "message"));
  } catch (const std::exception&) {
    // not JSON: no message
  }
  return std::nullopt;
}

}  // namespace

// The values stand in the order of Member's fields: system prompt, token limit, temperature,
// time-out.
const DirectLanguageModelRequests::Member DirectLanguageModelRequests::kQuickSuggestions{kQuickSuggestionSystemPrompt, 300,
                                                                                        0.8, platform::seconds(10)};
const DirectLanguageModelRequests::Member DirectLanguageModelRequests::kSentencePredictions{
    kSentencePredictionSystemPrompt, 200, 0.8, platform::seconds(10)};
// The system prompt is empty because wordPredictionPrompt already puts the instructions into the
// user's message; send then leaves the system part out, while ask puts
// kWordCompletionServicePrompt in its place.
const DirectLanguageModelRequests::Member DirectLanguageModelRequests::kWordCompletions{"", 30, 0.5, platform::seconds(3)};

DirectLanguageModelRequests::DirectLanguageModelRequests(URLSession& session, platform::Clock& clock)
    : DirectLanguageModelRequests(session, clock, Endpoints{}) {}

DirectLanguageModelRequests::DirectLanguageModelRequests(URLSession& session, platform::Clock& clock, Endpoints endpoints)
    : session_(session), clock_(clock), endpoints_(std::move(endpoints)) {}

std::string DirectLanguageModelRequests::modelFor(const AIProviderConfig& config, AIProvider provider) {
  // An override that is present but empty counts as none, so the request doesn't go out with a
  // blank model name.
  if (config.powerModeModel && !config.powerModeModel->empty()) return *config.powerModeModel;
  switch (provider) {
    case AIProvider::anthropic: return std::string(kAnthropicModel);
    case AIProvider::google: return std::string(kGeminiModel);
    default: return std::string(kOpenAIModel);
  }
}

// The configuration and the member are held by reference across the suspension, so both must live
// until the coroutine ends. The public overloads see to this: they keep the configuration by value
// in their own frames while awaiting, and the members are static.
boost::asio::awaitable<std::string> DirectLanguageModelRequests::send(std::string userMessage,
                                                                      const AIProviderConfig& config, AIProvider provider,
                                                                      const Member& member) {
  URLRequest request;
  request.httpMethod = "POST";
  Json body;
  const bool hasSystem = !member.systemPrompt.empty();
  switch (provider) {
    case AIProvider::openAI: {
      request.url = endpoints_.openAI + "/v1/chat/completions";
      request.setValue("Bearer " + config.apiKey, "Authorization");
      Json messages = Json::array();
      // OpenAI takes the system prompt as a message of its own, placed ahead of the user's; for
      // word completions the list holds the user's message alone.
      if (hasSystem) messages.push_back(Json{{"role", "system"}, {"content", std::string(member.systemPrompt)}});
      messages.push_back(Json{{"role", "user"}, {"content", userMessage}});
      body = Json{{"model", modelFor(config, provider)},
                  {"messages", std::move(messages)},
                  {"max_tokens", member.maxTokens},
                  {"temperature", member.temperature}};
      break;
    }
    case AIProvider::anthropic:
      request.url = endpoints_.anthropic + "/v1/messages";
      request.setValue(config.apiKey, "x-api-key");
      request.setValue(kAnthropicVersion, "anthropic-version");
      // This body has no temperature, so the member's value has no effect for Anthropic. The
      // system prompt is a top-level field here, not a message.
      body = Json{{"model", modelFor(config, provider)},
                  {"max_tokens", member.maxTokens},
                  {"messages", Json::array({Json{{"role", "user"}, {"content", userMessage}}})}};
      if (hasSystem) body["system"] = std::string(member.systemPrompt);
      break;
    case AIProvider::google:
      // The key travels in its header only, never in the URL (URLs end up in logs and caches).
      request.url = endpoints_.google + "/v1beta/models/" + percentEncode(modelFor(config, provider)) + ":generateContent";
      request.setValue(config.apiKey, "x-goog-api-key");
      body = Json{{"contents", Json::array({Json{{"parts", Json::array({Json{{"text", userMessage}}})}}})},
                  {"generationConfig", Json{{"maxOutputTokens", member.maxTokens}, {"temperature", member.temperature}}}};
      break;
    default:
      // Thrown before the session is touched, so a provider without a case here causes no network
      // traffic.
      throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  request.setValue("application/json", "Content-Type");
  const std::string serialised = body.dump();
  request.httpBody = platform::Bytes(serialised.begin(), serialised.end());
  // The session's time-out is an idle one; the member's bounds the whole exchange below.
  request.timeoutInterval = std::chrono::duration<double>(member.timeout).count();

  auto exchange = session_.data(request);
  // An empty result means that the member's time ran out first. The limit is measured on the
  // injected clock, which lets a test reach it without really waiting.
  auto answer = co_await platform::withTimeout(clock_, member.timeout, std::move(exchange));
  if (!answer) throw URLError(URLError::Code::timedOut, "The request timed out.");
  auto& [data, response] = *answer;
  // Any status but 200 is a failure, other 2xx codes included: a 201 is thrown as
  // serverError(201).
  if (response.statusCode != 200) throw TranscriptionError::serverError(response.statusCode, errorMessage(data));
  // A 200 whose body isn't JSON fails with the parser's own exception, which passes through to the
  // caller.
  auto reply = platform::json::parseJSON(std::string(data.begin(), data.end()));
  co_return replyText(reply, provider);
}

// Must name the same providers as the cases in send, or a caller that asks here first would be led
// into providerNotConfigured.
bool DirectLanguageModelRequests::speaksTo(AIProvider provider) {
  return provider == AIProvider::openAI || provider == AIProvider::anthropic || provider == AIProvider::google;
}

boost::asio::awaitable<std::string> DirectLanguageModelRequests::ask(std::string userMessage, FormattingProvider& service,
                                                                     const Member& member) {
  // The instructions are the system prompt, the text as it stands the user's message, as a
  // Power Mode asks; a call without a system prompt of its own gets the words' one.
  std::string system(member.systemPrompt.empty() ? kWordCompletionServicePrompt : member.systemPrompt);
  // Of the member's settings only the system prompt and the time-out matter on this path; the
  // token limit and temperature are not handed to the service.
  auto answer = co_await platform::withTimeout(clock_, member.timeout,
                                               service.format(std::move(userMessage), FormattingMode::raw, std::move(system), std::nullopt));
  if (!answer) throw URLError(URLError::Code::timedOut, "The request timed out.");
  co_return *answer;
}

boost::asio::awaitable<std::string> DirectLanguageModelRequests::requestQuickSuggestionText(std::string prompt,
                                                                                            FormattingProvider& service) {
  co_return co_await ask(std::move(prompt), service, kQuickSuggestions);
}

boost::asio::awaitable<std::vector<std::string>> DirectLanguageModelRequests::requestSentencePredictions(std::string prompt,
                                                                                                      FormattingProvider& service) {
  auto sentences = sentenceLines(co_await ask(std::move(prompt), service, kSentencePredictions));
  // For sentences a reply of blank lines is a failure, unlike word completions, where an empty
  // list is a normal result.
  if (sentences.empty()) throw TranscriptionError::unexpectedResponse("No predictions generated");
  co_return sentences;
}

boost::asio::awaitable<std::vector<std::string>> DirectLanguageModelRequests::requestWordCompletions(
    std::string prefix, std::string context, std::string language, FormattingProvider& service) {
  // The prompt is built into a string of its own before the wait begins, and wordLines copies what
  // it keeps, so no view outlives its text.
  co_return wordLines(co_await ask(wordPredictionPrompt(prefix, context, language), service, kWordCompletions));
}

boost::asio::awaitable<std::string> DirectLanguageModelRequests::requestQuickSuggestionText(std::string prompt,
                                                                                            AIProviderConfig config,
                                                                                            AIProvider provider) {
  co_return co_await send(std::move(prompt), config, provider, kQuickSuggestions);
}

boost::asio::awaitable<std::vector<std::string>> DirectLanguageModelRequests::requestSentencePredictions(
    std::string prompt, AIProviderConfig config, AIProvider provider) {
  const std::string reply = co_await send(std::move(prompt), config, provider, kSentencePredictions);
  auto sentences = sentenceLines(reply);
  if (sentences.empty()) throw TranscriptionError::unexpectedResponse("No predictions generated");
  co_return sentences;
}

boost::asio::awaitable<std::vector<std::string>> DirectLanguageModelRequests::requestWordCompletions(
    std::string prefix, std::string context, std::string language, AIProviderConfig config, AIProvider provider) {
  const std::string reply = co_await send(wordPredictionPrompt(prefix, context, language), config, provider, kWordCompletions);
  co_return wordLines(reply);
}

std::string DirectLanguageModelRequests::wordPredictionPrompt(std::string_view prefix, std::string_view context,
                                                              std::string_view language) {
  // The context is cut at the front, keeping the end nearest to where the user is typing. An empty
  // prefix still yields the line with a pair of quotes, which the rule about an empty partial word
  // refers to.
  return "You are a word prediction assistant. Given the context and partial word, suggest 3-5 words that could "
         "complete or follow the partial word.\n\nContext (last 100 chars): " +
         std::string(platform::text::suffix(context, kWordContextCharacters)) + "\nPartial word: \"" + std::string(prefix) +
         "\"\nLanguage: " + std::string(language) +
         "\n\nRules:\n- Return ONLY the predicted words, one per line\n- Words should naturally follow from the "
         "context\n- If partial word is provided, complete it first, then suggest next words\n- If partial word is "
         "empty, suggest the most likely next words\n- Keep predictions relevant and common\n- No explanations, just "
         "the words";
}

std::vector<std::string> DirectLanguageModelRequests::sentenceLines(std::string_view reply) {
  std::vector<std::string> out;
  for (auto line : splitLines(reply)) {
    // Trimming plain whitespace suffices, as splitLines has already removed the newlines.
    auto trimmed = platform::text::trimWhitespace(line);
    if (trimmed.empty()) continue;
    out.emplace_back(trimmed);
    // Tested after adding, so the limit counts kept sentences and not lines: with blank lines in
    // between, the fourth sentence is still reached.
    if (out.size() == kMaxSentences) break;
  }
  return out;
}

std::vector<std::string> DirectLanguageModelRequests::wordLines(std::string_view reply) {
  std::vector<std::string> out;
  for (auto line : splitLines(reply)) {
    auto trimmed = platform::text::trimWhitespaceAndNewlines(line);
    // The length is counted in characters after trimming: 29 pass, 30 are dropped. A dropped line
    // doesn't use up one of the five places.
    if (trimmed.empty() || platform::text::characterCount(trimmed) >= kWordLengthLimit) continue;
    out.emplace_back(trimmed);
    if (out.size() == kMaxWords) break;
  }
  return out;
}

}  // namespace orvale
