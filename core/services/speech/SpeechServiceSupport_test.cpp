/*
 * Checks the shared speech helpers without a network: error bodies and statuses go in as literals,
 * and the resulting TranscriptionErrors are compared whole, kind and details together. The same
 * mapping is tested directly and through the upload path, then the choice of model and the refusal
 * of malformed headers.
 */
#include "core/services/speech/SpeechServiceSupport.h"

#include <gtest/gtest.h>

namespace orvale::speechservice {
namespace {

using Kind = TranscriptionError::Kind;

// Each row feeds one status, body and Retry-After to statusError. The 401 and 403 rows carry a
// message that must not appear in the result, and the 429 rows cover a plain number, one with
// spaces, none, a date and a negative number; the last three fall back to the default wait. The
// 503 and 404 rows show that a body that is not JSON, or JSON of no known shape, leaves the
// message out.
TEST(SpeechServiceSupport, StatusErrorsCarryTheProviderMessageInEachProvidersShape) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> retryAfter;
    TranscriptionError expected;
  };
  std::vector<Case> cases{
      {401, R"({"error":{"message":"Incorrect API key"}})", std::nullopt, TranscriptionError(Kind::apiKeyInvalid)},
      {403, R"({"detail":{"status":"missing_permissions","message":"No access"}})", std::nullopt,
       TranscriptionError(Kind::apiKeyInvalid)},
      {429, "", std::string("17"), TranscriptionError::rateLimited(17)},
      {429, "", std::string(" 5 "), TranscriptionError::rateLimited(5)},
      {429, "", std::nullopt, TranscriptionError::rateLimited(kDefaultRetryAfterSeconds)},
      {429, "", std::string("Wed, 21 Oct 2026 07:28:00 GMT"), TranscriptionError::rateLimited(kDefaultRetryAfterSeconds)},
      {429, "", std::string("-3"), TranscriptionError::rateLimited(kDefaultRetryAfterSeconds)},
      // OpenAI and Google: error.message; AssemblyAI: error as text.
      {500, R"({"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}})", std::nullopt,
       TranscriptionError::serverError(500, "Internal error encountered.")},
      {400, R"({"error":"Invalid audio_url"})", std::nullopt, TranscriptionError::serverError(400, "Invalid audio_url")},
      // Deepgram.
      {400, R"({"err_code":"Bad Request","err_msg":"Bad Request: failed to process audio","request_id":"r1"})",
       std::nullopt, TranscriptionError::serverError(400, "Bad Request: failed to process audio")},
      // ElevenLabs: detail as an object or as text.
      {422, R"({"detail":{"status":"invalid_file","message":"The file is not audio"}})", std::nullopt,
       TranscriptionError::serverError(422, "The file is not audio")},
      {400, R"({"detail":"Unsupported language"})", std::nullopt,
       TranscriptionError::serverError(400, "Unsupported language")},
      {503, "<html>Service Unavailable</html>", std::nullopt, TranscriptionError::serverError(503, std::nullopt)},
      {404, R"({"unrelated":1})", std::nullopt, TranscriptionError::serverError(404, std::nullopt)},
  };
  for (auto& c : cases) {
    auto error = statusError(c.status, c.body, c.retryAfter);
    // The body and the actual error are printed because the rows share this one assertion.
    EXPECT_EQ(error, c.expected) << c.status << " " << c.body << " -> " << error.what();
  }
}

TEST(SpeechServiceSupport, UploadErrorsAreMappedLikeStatusesAndOthersPassThrough) {
  EXPECT_EQ(remapUploadError(TranscriptionError::serverError(401, R"({"error":{"message":"bad"}})")),
            TranscriptionError(Kind::apiKeyInvalid));
  EXPECT_EQ(remapUploadError(TranscriptionError::serverError(500, R"({"error":{"message":"oops"}})")),
            TranscriptionError::serverError(500, "oops"));
  // An upload error has no Retry-After, so the default wait is expected.
  EXPECT_EQ(remapUploadError(TranscriptionError::serverError(429, "Unknown error")),
            TranscriptionError::rateLimited(kDefaultRetryAfterSeconds));
  // Only serverError is remapped; a time-out has no status to map and comes back equal.
  EXPECT_EQ(remapUploadError(TranscriptionError(Kind::networkTimeout)), TranscriptionError(Kind::networkTimeout));
}

TEST(SpeechServiceSupport, TheNamedModelWinsAndAnEmptyNameFallsBackToTheDefault) {
  AIProviderConfig config;
  config.provider = AIProvider::deepgram;
  config.apiKey = "k";
  // The default is looked up instead of written out, so a new default model does not break this
  // test. The assertion after it keeps the comparisons from passing on two empty names.
  const std::string fallback = defaultSTTModel(AIProvider::deepgram).value_or(std::string());
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(transcriptionModel(config), fallback);
  config.transcriptionModel = "";
  EXPECT_EQ(transcriptionModel(config), fallback);
  config.transcriptionModel = "nova-3";
  EXPECT_EQ(transcriptionModel(config), "nova-3");
}

TEST(SpeechServiceSupport, HeadersThatCouldStartAnotherHeaderAreRefused) {
  // The value holds a CR LF, which would end the header and begin a second one on the wire.
  EXPECT_THROW(makeRequest("GET", "http://x", {{"authorization", "key\r\nX-Evil: 1"}}, std::nullopt, 5),
               TranscriptionError);
  // Here the name is at fault: a space is not allowed in a header name.
  EXPECT_THROW(makeRequest("GET", "http://x", {{"bad name", "v"}}, std::nullopt, 5), TranscriptionError);
  // A lone line feed is enough for refusal, and keyCheckRequest answers with nothing where
  // makeRequest throws.
  EXPECT_FALSE(keyCheckRequest("http://x", {{"xi-api-key", "a\nb"}}));
}

}  // namespace
}  // namespace orvale::speechservice
