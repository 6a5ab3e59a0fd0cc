/*
 * Turns texts into embedding vectors over HTTP and keeps a running count of the tokens the
 * provider reports. embedChunks prepares one text per chunk and embed wraps a single text; both go
 * through embedBatch, which checks the input and the key, splits long lists and awaits request for
 * one batch at a time. request posts the JSON, turns a status other than 200 into an
 * EmbeddingError and returns the vectors in index order. It also adds to totalTokensUsed_, on
 * which sessionCost rests, while estimateCost works from text length alone.
 */
#include "core/knowledge/EmbeddingService.h"

#include "core/knowledge/EmbeddingError.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale {

namespace json = platform::json;

namespace {

// One entry of the reply: a vector and the position it claims, which request sorts by.
struct EmbeddingDatum {
  std::vector<float> embedding;
  std::int64_t index = 0;
};

// The success body: every listed key is required, "object" and "model" unused.
std::pair<std::vector<EmbeddingDatum>, std::int64_t> decodeEmbeddingResponse(const json::Json& j) {
  json::ObjectReader r(j);
  (void)r.required<std::string>("object");
  (void)r.required<std::string>("model");
  const auto& usage = r.required<json::Json>("usage");
  if (!usage.is_object()) throw json::DecodingError("usage", "expected an object, found " + json::jsonTypeName(usage));
  json::ObjectReader u(usage);
  std::int64_t totalTokens = 0;
  try {
    (void)u.required<std::int64_t>("prompt_tokens");
    // The inner reader sees only the usage object, so the catch below adds "usage" to an error's
    // path.
    totalTokens = u.required<std::int64_t>("total_tokens");
  } catch (const json::DecodingError& e) {
    throw e.within("usage");
  }
  const auto data = r.required<json::Json>("data");
  if (!data.is_array()) throw json::DecodingError("data", "expected an array, found " + json::jsonTypeName(data));
  std::vector<EmbeddingDatum> out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    try {
      if (!data[i].is_object()) json::throwTypeMismatch(data[i], "an object");
      json::ObjectReader d(data[i]);
      (void)d.required<std::string>("object");
      out.push_back({d.required<std::vector<float>>("embedding"), d.required<std::int64_t>("index")});
    } catch (const json::DecodingError& e) {
      // Names the failing element, so a bad third entry is reported under data[2].
      throw e.within("data[" + std::to_string(i) + "]");
    }
  }
  return {std::move(out), totalTokens};
}

// The provider's message from an error body {"error":{"message","type","code"?}}, where
// "code" is absent, null or a string; anything else is no error body.
std::optional<std::string> embeddingErrorMessage(std::string_view body) {
  // A body that is not JSON, such as an HTML error page, gives no message, and request then falls
  // back to the status code.
  auto parsed = json::tryParseJSON(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  try {
    json::ObjectReader r(*parsed);
    const auto& error = r.required<json::Json>("error");
    if (!error.is_object()) return std::nullopt;
    json::ObjectReader e(error);
    auto message = e.required<std::string>("message");
    (void)e.required<std::string>("type");
    (void)e.optional<std::string>("code");
    return message;
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

// The same rule as DocumentChunk::estimatedTokens: characters divided by 4, truncated, so a text
// under 4 characters counts as 0.
std::int64_t embeddingTokenEstimate(std::string_view text) {
  return static_cast<std::int64_t>(platform::text::characterCount(text) / 4);
}

}  // namespace

std::unique_ptr<EmbeddingService> EmbeddingService::make(const AIProviderConfig& config, HTTPClient& httpClient, std::string baseURL) {
  // Callers must check for null, which is the answer for another provider or an empty key.
  if (config.provider != AIProvider::openAI || config.apiKey.empty()) return nullptr;
  return std::make_unique<EmbeddingService>(config.apiKey, RAGEmbeddingModel::openAISmall, httpClient, std::move(baseURL));
}

EmbeddingService::EmbeddingService(std::string apiKey, RAGEmbeddingModel model, HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(model), http_(httpClient), baseURL_(std::move(baseURL)) {}

asio::awaitable<std::vector<std::vector<float>>> EmbeddingService::request(std::vector<std::string> texts) {
  URLRequest req;
  req.url = endpoint();
  req.httpMethod = "POST";
  req.timeoutInterval = requestTimeout;
  // 100 vectors of 3,072 numbers are about 6 MB of JSON.
  req.maximumResponseBytes = HTTPClient::maxJSONResponseBytes;
  try {
    req.setValue("Bearer " + apiKey_, "Authorization");
  } catch (const std::invalid_argument&) {
    // A key with a line break cannot go into a header; the service would refuse it anyway.
    throw EmbeddingError::apiError("Invalid API key");
  }
  req.setValue("application/json", "Content-Type");
  json::Json body = json::Json::object();
  body["input"] = std::move(texts);
  body["model"] = std::string(platform::rawValue(model_));
  body["encoding_format"] = "float";
  req.httpBody = platform::bytesFromString(json::dumpJSON(body));

  auto [bytes, response] = co_await http_.data(req);
  // This view borrows from bytes, which stays in the coroutine frame until the reply has been
  // decoded.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The provider's own message is preferred; without one, a 503 becomes "HTTP 503".
  if (response.statusCode != 200) {
    auto message = embeddingErrorMessage(text);
    throw EmbeddingError::apiError(message ? *message : "HTTP " + std::to_string(response.statusCode));
  }
  // A 200 reply of the wrong shape leaves here as json::DecodingError, not as EmbeddingError, so
  // callers have to expect both.
  auto [data, totalTokens] = decodeEmbeddingResponse(json::parseJSON(text));
  totalTokensUsed_ += totalTokens;
  // Callers match vectors to texts by position, so entries arriving with indices 2, 0, 1 are put
  // back as 0, 1, 2. Entries with equal indices keep their order in the reply.
  std::stable_sort(data.begin(), data.end(), [](const EmbeddingDatum& a, const EmbeddingDatum& b) { return a.index < b.index; });
  std::vector<std::vector<float>> vectors;
  vectors.reserve(data.size());
  for (auto& d : data) vectors.push_back(std::move(d.embedding));
  co_return vectors;
}

// Returns the vectors of all batches joined in input order. Batches run one after another, and a
// throw in a later one discards the vectors gathered so far, though the tokens of the finished
// batches stay counted.
asio::awaitable<std::vector<std::vector<float>>> EmbeddingService::embedBatch(std::vector<std::string> texts) {
  if (texts.empty()) throw EmbeddingError::emptyInput();
  if (apiKey_.empty()) throw EmbeddingError::apiKeyMissing();
  if (texts.size() <= maxBatchSize) co_return co_await request(std::move(texts));
  std::vector<std::vector<float>> all;
  for (std::size_t start = 0; start < texts.size(); start += maxBatchSize) {
    // The last batch may be short: with a limit of 100, 250 texts are cut at 0, 100, 200 and 250.
    const std::size_t end = std::min(start + maxBatchSize, texts.size());
    // Moves the strings out instead of copying them. texts keeps its size, so the loop condition
    // still holds, but the moved elements must not be read again.
    std::vector<std::string> batch(std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(start)),
                                   std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(end)));
    auto vectors = co_await request(std::move(batch));
    for (auto& v : vectors) all.push_back(std::move(v));
  }
  co_return all;
}

asio::awaitable<std::vector<float>> EmbeddingService::embed(std::string text) {
  // embedBatch rejects an empty list, not an empty string inside one, so a blank text has to be
  // caught here.
  if (text.empty()) throw EmbeddingError::emptyInput();
  if (apiKey_.empty()) throw EmbeddingError::apiKeyMissing();
  auto vectors = co_await embedBatch({std::move(text)});
  // A reply can decode properly and still hold an empty data array; front() on that would be
  // undefined.
  if (vectors.empty()) throw EmbeddingError::invalidResponse();
  co_return std::move(vectors.front());
}

// Takes the chunks by value and returns them with their vectors filled in. An empty list throws
// emptyInput through embedBatch.
asio::awaitable<std::vector<DocumentChunk>> EmbeddingService::embedChunks(std::vector<DocumentChunk> chunks) {
  std::vector<std::string> texts;
  texts.reserve(chunks.size());
  for (const auto& c : chunks) {
    const auto& section = c.metadata.section;
    // The section title goes into the embedded text only, and the chunk's content is unchanged.
    // Section "Intro" with content "Hello" is sent as "Title: Intro", a blank line, then "Hello".
    texts.push_back(section && !section->empty() ? "Title: " + *section + "\n\n" + c.content : c.content);
  }
  auto vectors = co_await embedBatch(std::move(texts));
  // Pairs chunks and vectors by position up to the shorter list, so each chunk returned has been
  // given a vector.
  const std::size_t n = std::min(chunks.size(), vectors.size());
  chunks.resize(n);
  for (std::size_t i = 0; i < n; ++i) chunks[i].embedding = std::move(vectors[i]);
  co_return chunks;
}

double EmbeddingService::estimateCost(std::string_view text) const {
  // The price is per million tokens: at a price of 2, a text of 400 characters is 100 tokens and
  // costs 0.0002.
  return costPer1MTokens(model_) * static_cast<double>(embeddingTokenEstimate(text)) / 1'000'000.0;
}

double EmbeddingService::estimateCost(const std::vector<std::string>& texts) const {
  std::int64_t tokens = 0;
  // Each text is truncated before adding, so three texts of 7 characters make 3 tokens, where one
  // text of 21 would make 5.
  for (const auto& t : texts) tokens += embeddingTokenEstimate(t);
  return costPer1MTokens(model_) * static_cast<double>(tokens) / 1'000'000.0;
}

// Uses the token totals reported in decoded replies, not the length estimate, so it is 0 until a
// request has added to the count.
double EmbeddingService::sessionCost() const {
  return costPer1MTokens(model_) * static_cast<double>(totalTokensUsed_) / 1'000'000.0;
}

}  // namespace orvale
