#include "core/LogSanitizer.h"

#include "core/models/TranscriptionError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace LS = orvale::LogSanitizer;

namespace sanitizer_testing {
struct PromptFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
template <class T>
struct Wrapped : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace sanitizer_testing

TEST(LogSanitizer, MarkersAreTheVendorPrefixesThenTheGenericWords) {
  const std::array<std::string_view, 11> expected = {"sk-",    "sk-proj-", "sk-ant-",  "AIza",  "key-",  "api_key",
                                                     "apikey", "secret",   "password", "token", "bearer"};
  EXPECT_EQ(LS::markers, expected);
}

TEST(LogSanitizer, SanitizeMasksEveryKeyLikeToken) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"nothing to hide, just words", "nothing to hide, just words"},
      {"Using key sk-abc123def456 for request", "Using key sk-*** for request"},
      {"sk-proj-AbCdEf123", "sk-***"},
      {"api_key=ABCdef123 rest", "api_ke*** rest"},
      {"API_KEY=ABCdef123", "API_KE***"},
      {"google AIzaSyD-abc123 done", "google AIza*** done"},
      {"aizaSyD-abc", "aiza***"},
      {"password", "password"},
      {"my password is hunter2", "my password is hunter2"},
      {"bearer", "bearer"},
      {"token here", "token here"},
      {"tokens here", "token*** here"},
      {"Passwords123 and more words", "Passwo*** and more words"},
      {"sk-one and sk-two", "sk-*** and sk-***"},
      {"secret1 secret2 secret3", "secret*** secret*** secret***"},
      {"mysecretvalue x", "mysecret*** x"},
      {"line\nsk-abc\tdef ghi", "line\nsk-*** ghi"},  // tabs and line breaks belong to the token
      {"tokentoken", "token***"},                    // a mask is never masked again
      {"key-123 KEY-456", "key-*** KEY-***"},
      {"Authorization: Bearer abc", "Authorization: Bearer ***"},  // the credential after the scheme word
      {"secrete\u0301 x", "secret*** x"},  // characters, not bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LS::sanitize(c.in), c.out) << c.in;
  // A word longer than a marker it starts with is masked too.
  EXPECT_EQ(LS::sanitize("no secrets here"), "no secret*** here");
}

// Every usual spelling of a secret loses its value (the marker rule then shortens a name that
// runs on to the next blank, as it always has); the text around it stays.
TEST(LogSanitizer, SanitizeMasksTheValueAfterEveryKeyWordSpelling) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Bearer q7Zr9XkLm2", "Bearer ***"},
      {"sent with bearer q7Zr9XkLm2 ok", "sent with bearer *** ok"},
      {"Authorization: Token q7Zr9XkLm2", "Authorization: Token ***"},
      {"Authorization: q7Zr9XkLm2", "Authorization: ***"},
      {"authorization:q7Zr9XkLm2 next", "authorization:*** next"},
      {"Authorization: DeepL-Auth-Key q7Zr9XkLm2:fx", "Authorization: DeepL-Auth-Key ***"},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***"},
      {"api_key = q7Zr9XkLm2", "api_key = ***"},
      {"password: hunter2", "passwo*** ***"},
      {"x-api-key: q7Zr9XkLm2", "x-api-key: ***"},
      {"xi-api-key: q7Zr9XkLm2", "xi-api-key: ***"},
      {"X-Goog-Api-Key: q7Zr9XkLm2", "X-Goog-Api-Key: ***"},
      {"Ocp-Apim-Subscription-Key: q7Zr9XkLm2", "Ocp-Apim-Subscription-Key: ***"},
      {"GET /v1/models?key=q7Zr9XkLm2&alt=json", "GET /v1/models?key=***&alt=json"},
      {"access_token=q7Zr9XkLm2&x=1", "access_token***"},
      {R"({"apiKey": "q7Zr9XkLm2", "model": "m"})", R"({"apiKey*** "***", "model": "m"})"},
      {R"({"token":"q7Zr9XkLm2"})", R"({"token***)"},
      {R"({"client_secret": "a \"quoted\" q7Zr9XkLm2"})", R"({"client_secret*** "***"})"},
      {R"(body {\"apiKey\":\"q7Zr9XkLm2\"})", R"(body {\"apiKey***)"},
      {"sk_live_q7Zr9XkLm2 used", "sk_*** used"},
      {"ocp key header 'Ocp-Apim-Subscription-Key': 'q7Zr9XkLm2'", "ocp key header 'Ocp-Apim-Subscription-Key': '***'"},
      // Near misses keep their values: counts, schemes, ports, times, words holding "sk_".
      {R"({"max_tokens": 100})", R"({"max_token*** 100})"},
      {"https://api.example.com:443/v1 at 12:30", "https://api.example.com:443/v1 at 12:30"},
      {"task_id=7 ask_me", "task_id=7 ask_me"},
      {"token here", "token here"},
      {"password", "password"},
  };
  for (const auto& c : cases) EXPECT_EQ(LS::sanitize(c.in), c.out) << c.in;
}

TEST(LogSanitizer, SanitizeAPIKeyMasksKnownPrefixes) {
  struct Case {
    std::optional<std::string> key;
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, "not configured"},
      {"", "not configured"},
      {"sk-abcdef", "sk-***"},
      {"sk-proj-abcdef", "sk-***"},
      {"sk-ant-api03-abcdef", "sk-***"},
      {"SK-ABC", "SK-***"},
      {"AIzaSyABCDEF", "AIza***"},
      {"aizasyabcdef", "aiza***"},
      {"key-12345", "key-***"},
      {"API_KEY_xyz", "API_KE***"},
      {"Bearer abc", "Bearer***"},
      {"xyz123", "configured"},
      {"my-sk-abc", "configured"},
  };
  for (const auto& c : cases) EXPECT_EQ(LS::sanitizeAPIKey(c.key), c.out) << c.key.value_or("<none>");
}

TEST(LogSanitizer, SanitizeErrorHidesLongOrPrivateDescriptions) {
  using sanitizer_testing::PromptFailure;
  auto withLength = [](std::string start, std::size_t length) {
    start.resize(length, 'x');
    return start;
  };
  const std::string at200 = withLength("failed prompt: ", 200);
  EXPECT_EQ(LS::sanitizeError(PromptFailure(at200)), "[PromptFailure: prompt: error - details hidden]");
  EXPECT_EQ(LS::sanitizeError(PromptFailure(withLength("failed prompt: ", 201))),
            "[PromptFailure: message truncated for privacy]");
  const std::string at100 = withLength("failed prompt: ", 100);
  EXPECT_EQ(LS::sanitizeError(PromptFailure(at100)), at100);
  const std::string noKeyword = withLength("a long but harmless description ", 150);
  EXPECT_EQ(LS::sanitizeError(PromptFailure(noKeyword)), noKeyword);
  // Keywords are tested in order on the lower-cased text.
  EXPECT_EQ(LS::sanitizeError(std::runtime_error(withLength("Message: x TRANSCRIPTION ", 150))),
            "[runtime_error: transcription error - details hidden]");
  EXPECT_EQ(LS::sanitizeError(std::runtime_error(withLength("bad Content: ", 150))),
            "[runtime_error: content: error - details hidden]");
  // Counted in characters: 150 two-byte letters are 150 characters, 201 are over the limit.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\u00E9";
  EXPECT_EQ(LS::sanitizeError(std::runtime_error(accents)), accents);
  EXPECT_EQ(LS::sanitizeError(std::runtime_error(accents + accents)), "[runtime_error: message truncated for privacy]");
  // The type name has no namespace, also for the system's own errors.
  std::string longText(250, 'y');
  EXPECT_EQ(LS::sanitizeError(orvale::TranscriptionError::transcriptionFailed(longText)),
            "[TranscriptionError: message truncated for privacy]");
  EXPECT_EQ(LS::unqualifiedTypeName(sanitizer_testing::Wrapped<std::string>("x")),
            "Wrapped<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > >");
}

TEST(LogSanitizer, DescribesValuesWithoutTheirContent) {
  EXPECT_EQ(LS::sanitizeContent(std::nullopt), "[empty]");
  EXPECT_EQ(LS::sanitizeContent(""), "[empty]");
  EXPECT_EQ(LS::sanitizeContent("caf\u00E9 \U0001F1EB\U0001F1F7"), "[text: 6 chars]");
  EXPECT_EQ(LS::sanitizeMemory(std::nullopt), "[memory: empty]");
  EXPECT_EQ(LS::sanitizeMemory("remember this"), "[memory: 13 chars]");
  EXPECT_EQ(LS::sanitizeAudio(12.34), "[audio: 12.3s]");
  EXPECT_EQ(LS::sanitizeAudio(0), "[audio: 0.0s]");
  EXPECT_EQ(LS::sanitizeFile(std::nullopt), "[file: unknown]");
  EXPECT_EQ(LS::sanitizeFile(std::filesystem::path("/home/u/rec/take 1.m4a")), "[file: take 1.m4a]");
  EXPECT_EQ(LS::sanitizeFile(std::filesystem::path("/home/u/rec/")), "[file: rec]");
  EXPECT_EQ(LS::sanitizeWebhook(""), "[webhook: unnamed]");
  EXPECT_EQ(LS::sanitizeWebhook("Slack"), "[webhook: Slack]");
  EXPECT_EQ(LS::sanitizeTemplate(std::nullopt), "[template: default]");
  EXPECT_EQ(LS::sanitizeTemplate("Email"), "[template: Email]");
  EXPECT_EQ(LS::sanitizeContext(std::nullopt), "[context: none]");
  EXPECT_EQ(LS::sanitizeContext(""), "[context: none]");
  EXPECT_EQ(LS::sanitizeContext("Work chat"), "Work chat");
}

TEST(LogSanitizerKnownSecretsTest, MasksEveryExactOccurrenceUntilForgotten) {
  const std::string secret = "q7Zr-plainvalue-9Xk";
  orvale::LogSanitizer::rememberSecret(secret);
  EXPECT_EQ(orvale::LogSanitizer::sanitize("a" + secret + "b and " + secret), "a***b and ***");
  orvale::LogSanitizer::forgetSecret(secret);
  EXPECT_EQ(orvale::LogSanitizer::sanitize("a" + secret), "a" + secret);
}

// A remembered secret under 8 characters masks nothing: it cannot be told from ordinary text.
// From 8 characters on, every occurrence goes.
TEST(LogSanitizerKnownSecretsTest, ASecretTooShortToTellApartIsNotRemembered) {
  const std::string line = "found in knowledge base 42 times";
  struct Case {
    std::string secret, text, expected;
  } cases[] = {
      {"k", line, line},
      {"no", line, line},
      {"in", line, line},
      {"42", line, line},
      {"owledge", line, line},  // 7 characters
      {"nowledge", line, "found in k*** base 42 times"},
      {"\xc3\xbcgeheim", "\xc3\xbcgeheim " + line, "\xc3\xbcgeheim " + line},  // 7 characters in 8 bytes
      {"\xc3\xbcgeheim!", "\xc3\xbcgeheim! " + line, "*** " + line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    orvale::LogSanitizer::rememberSecret(c.secret);
    EXPECT_EQ(orvale::LogSanitizer::sanitize(c.text), c.expected);
    orvale::LogSanitizer::forgetSecret(c.secret);
    EXPECT_EQ(orvale::LogSanitizer::sanitize(c.text), c.text);
  }
}

// Where the code that holds a credential masks it itself: a short one only as a word of its own.
TEST(LogSanitizerKnownSecretsTest, MaskCredentialMasksAShortOneOnlyAsAWord) {
  struct Case {
    std::string text, credential, expected;
  } cases[] = {
      {"Incorrect API key provided: ab1.", "ab1", "Incorrect API key provided: ***."},
      {"ab1ab1 xab1 ab1x", "ab1", "ab1ab1 xab1 ab1x"},
      {"key=ab1&other=ab1", "ab1", "key=***&other=***"},
      {"k: found in knowledge base", "k", "***: found in knowledge base"},
      {"xx-long-secret-xx and long-secretly", "long-secret", "xx-***-xx and ***ly"},
      {"nothing here", "", "nothing here"},
      {"", "abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.credential);
    EXPECT_EQ(orvale::LogSanitizer::maskCredential(c.text, c.credential), c.expected);
  }
}
