#pragma once
// Turns values that may carry private content or secrets into short, privacy-safe text for
// the shared log. Any thread may call these functions; the only state is the process-wide set
// of secret values the app knows (its configured keys and tokens), masked wherever they occur.

#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::LogSanitizer {

// The markers of key-like tokens, in the order they are applied: the published key prefixes
// of OpenAI secret keys, OpenAI project keys, Anthropic keys and Google API keys, then
// generic words that introduce secrets.
inline constexpr std::array<std::string_view, 11> markers = {
    "sk-", "sk-proj-", "sk-ant-", "AIza", "key-", "api_key", "apikey", "secret", "password", "token", "bearer"};
inline constexpr std::string_view maskSuffix = "***";
inline constexpr std::size_t maxKeptCharacters = 6;

// The text with every key-like token masked: each occurrence of a marker (found without
// regard to case, also inside a word) starts a token that runs to the next space (U+0020) or
// the end; a token longer than its marker keeps its first characters (the marker's length,
// at most 6) and gets "***".
std::string sanitize(std::string_view text);

// Secret values the process knows (keys and tokens read from the keychain): `sanitize` masks
// every exact occurrence of one, whatever surrounds it. A value shorter than 8 characters is
// ignored: it cannot be told apart from ordinary text, and masking it would garble every later
// line; the code that holds such a credential masks it where it reports text that may echo it
// (`maskCredential`).
inline constexpr std::size_t minRememberedSecretCharacters = 8;
void rememberSecret(std::string_view secret);
void forgetSecret(std::string_view secret);

// `text` with `credential` masked, for the code that holds the credential and reports text that
// may echo it (a provider's error reply): every occurrence of a credential of 8 characters or
// more, and of a shorter one only where it stands as a word of its own (no ASCII letter or digit
// right before or after it). An empty credential changes nothing.
std::string maskCredential(std::string_view text, std::string_view credential);

// "not configured" for an empty key; the first characters and "***" when the key starts with
// a marker (the first marker in table order wins); otherwise "configured".
std::string sanitizeAPIKey(const std::optional<std::string>& key);

// The error's description when it is short or holds nothing private; otherwise a
// placeholder naming the error's type (without namespaces).
std::string sanitizeError(const std::exception& error);

// "[empty]" or "[text: N chars]".
std::string sanitizeContent(const std::optional<std::string>& text);
// "[memory: empty]" or "[memory: N chars]".
std::string sanitizeMemory(const std::optional<std::string>& text);
// "[audio: 12.3s]".
std::string sanitizeAudio(double duration);
// "[file: unknown]" or "[file: <last path component>]".
std::string sanitizeFile(const std::optional<std::filesystem::path>& url);
// "[webhook: unnamed]" or "[webhook: <name>]".
std::string sanitizeWebhook(const std::optional<std::string>& name);
// "[template: default]" or "[template: <name>]".
std::string sanitizeTemplate(const std::optional<std::string>& name);
// "[context: none]" or the name itself.
std::string sanitizeContext(const std::optional<std::string>& name);

// The type name of an exception object without namespace qualification ("TranscriptionError").
std::string unqualifiedTypeName(const std::exception& error);

}  // namespace orvale::LogSanitizer
