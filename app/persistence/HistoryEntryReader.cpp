#include "app/persistence/HistoryEntryReader.h"

#include "core/models/ProcessingMetadata.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/json/JSONCoding.h"

// As the library itself was built (its package's flags), without setting the define on every
// file of the app, which would set them apart from the shared precompiled header.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvale {

// In a namespace of their own: the app's files are compiled in batches, and these short names
// would meet other files' helpers there.
namespace entry_reading {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Keys are short and most compares are the hit: compared in place, without a call.
inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The fields of one JSON object by key, as the record's reading finds them: a key the object
// lacks or holds null is absent; keys not listed are passed over. A listed key twice makes the
// object one this reader is not sure of (the full decoding keeps the last).
template <std::size_t N>
struct Fields {
  std::array<element, N> value{};
  std::array<bool, N> present{};

  bool read(element json, const std::array<std::string_view, N>& keys) {
    simdjson::dom::object object;
    if (json.get_object().get(object) != simdjson::SUCCESS) return false;
    std::array<bool, N> seen{};
    // The stored keys come sorted, and each list of keys here is in that order: the key looked
    // for is usually the next in the list, or a few absent ones on.
    std::size_t next = 0;
    for (auto field : object) {
      std::size_t at = N;
      for (std::size_t k = 0; k < N; ++k) {
        const std::size_t i = (next + k) % N;
        if (sameKey(keys[i], field.key)) {
          at = i;
          break;
        }
      }
      if (at == N) continue;
      if (seen[at]) return false;
      seen[at] = true;
      next = at + 1;
      if (!field.value.is_null()) {
        value[at] = field.value;
        present[at] = true;
      }
    }
    return true;
  }
};

bool stringOf(element e, std::string_view& out) { return e.get_string().get(out) == simdjson::SUCCESS; }

bool isString(element e) { return e.type() == element_type::STRING; }

bool boolOf(element e, bool& out) { return e.get_bool().get(out) == simdjson::SUCCESS; }

// A number as a double field reads it. A negative zero is left undecided: "-0" is an integer 0
// to the full decoding (read as +0.0) and a double -0.0 here.
bool numberOf(element e, double& out) {
  switch (e.type()) {
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      break;
    default:
      return false;
  }
  if (e.get_double().get(out) != simdjson::SUCCESS) return false;
  if (out == 0 && std::signbit(out)) return false;
  return std::isfinite(out);
}

// A number as an integer field reads it: an integer within range, or a whole number written
// with a fraction or an exponent (3.0) that converts exactly.
bool integerOf(element e, std::int64_t& out) {
  switch (e.type()) {
    case element_type::INT64:
      return e.get_int64().get(out) == simdjson::SUCCESS;
    case element_type::DOUBLE: {
      double d = 0;
      if (!numberOf(e, d)) return false;
      const double above = std::ldexp(1.0, std::numeric_limits<std::int64_t>::digits);
      if (std::trunc(d) != d || d < -above || d >= above) return false;
      out = static_cast<std::int64_t>(d);
      return true;
    }
    default:
      return false;  // beyond what an integer field holds (UINT64), or no number
  }
}

bool uuidOf(element e, platform::UUID& out) {
  std::string_view text;
  if (!stringOf(e, text)) return false;
  const auto id = platform::UUID::parse(text);
  if (!id) return false;
  out = *id;
  return true;
}

bool dateOf(element e, platform::Date& out) {
  double seconds = 0;
  if (!numberOf(e, seconds)) return false;
  const auto date = platform::checkedDateFromSecondsSinceReferenceDate(seconds);
  if (!date) return false;
  out = *date;
  return true;
}

template <class E>
bool enumOf(element e, E& out) {
  std::string_view text;
  if (!stringOf(e, text)) return false;
  const auto value = platform::fromRawValue<E>(text);
  if (!value) return false;
  out = *value;
  return true;
}

bool isStrings(element e) {
  simdjson::dom::array array;
  if (e.get_array().get(array) != simdjson::SUCCESS) return false;
  for (auto item : array)
    if (!isString(item)) return false;
  return true;
}

// Each `optional` below: absent, or present and readable.
template <std::size_t N, class Check>
bool absentOr(const Fields<N>& f, std::size_t i, Check&& check) {
  return !f.present[i] || check(f.value[i]);
}

bool isNumber(element e) {
  double d = 0;
  return numberOf(e, d);
}
bool isInteger(element e) {
  std::int64_t i = 0;
  return integerOf(e, i);
}
bool isUUID(element e) {
  platform::UUID id;
  return uuidOf(e, id);
}
bool isDate(element e) {
  platform::Date d;
  return dateOf(e, d);
}
template <class E>
bool isEnum(element e) {
  E value{};
  return enumOf(e, value);
}

bool costBreakdownOf(element e, CostBreakdown& c) {
  enum { formatting, input, output, powerMode, prediction, rag, transcription, translation, words, count };
  Fields<count> f;
  if (!f.read(e, {"formattingCost", "inputTokens", "outputTokens", "powerModeCost", "predictionCost", "ragCost",
                  "transcriptionCost", "translationCost", "wordCount"}))
    return false;
  if (!f.present[transcription] || !numberOf(f.value[transcription], c.transcriptionCost)) return false;
  if (!f.present[formatting] || !numberOf(f.value[formatting], c.formattingCost)) return false;
  const auto number = [&](std::size_t i, std::optional<double>& out) {
    if (!f.present[i]) return true;
    double d = 0;
    if (!numberOf(f.value[i], d)) return false;
    out = d;
    return true;
  };
  const auto integer = [&](std::size_t i, std::optional<std::int64_t>& out) {
    if (!f.present[i]) return true;
    std::int64_t n = 0;
    if (!integerOf(f.value[i], n)) return false;
    out = n;
    return true;
  };
  return number(translation, c.translationCost) && number(powerMode, c.powerModeCost) && number(rag, c.ragCost) &&
         number(prediction, c.predictionCost) && integer(input, c.inputTokens) && integer(output, c.outputTokens) &&
         integer(words, c.wordCount);
}

bool isProcessingStep(element e) {
  enum { cost, endTime, id, input, modelName, output, prompt, provider, startTime, stepType, count };
  Fields<count> f;
  if (!f.read(e, {"cost", "endTime", "id", "inputTokens", "modelName", "outputTokens", "prompt", "provider", "startTime", "stepType"}))
    return false;
  for (auto required : {id, stepType, provider, modelName, startTime, endTime, cost})
    if (!f.present[required]) return false;
  return isUUID(f.value[id]) && isEnum<ProcessingStepType>(f.value[stepType]) && isEnum<AIProvider>(f.value[provider]) &&
         isString(f.value[modelName]) && isDate(f.value[startTime]) && isDate(f.value[endTime]) &&
         absentOr(f, input, isInteger) && absentOr(f, output, isInteger) && isNumber(f.value[cost]) &&
         absentOr(f, prompt, isString);
}

bool isProcessingMetadata(element e) {
  enum { memory, rag, hint, steps, total, vocabulary, webhooks, count };
  Fields<count> f;
  if (!f.read(e, {"memorySourcesUsed", "ragDocumentsQueried", "sourceLanguageHint", "steps", "totalProcessingTime",
                  "vocabularyApplied", "webhooksExecuted"}))
    return false;
  if (!f.present[steps] || !f.present[total]) return false;
  simdjson::dom::array array;
  if (f.value[steps].get_array().get(array) != simdjson::SUCCESS) return false;
  for (auto step : array)
    if (!isProcessingStep(step)) return false;
  return isNumber(f.value[total]) && absentOr(f, hint, isEnum<Language>) && absentOr(f, vocabulary, isStrings) &&
         absentOr(f, memory, isStrings) && absentOr(f, rag, isStrings) && absentOr(f, webhooks, isStrings);
}

bool isEditContext(element e) {
  enum { instructions, original, parent, count };
  Fields<count> f;
  if (!f.read(e, {"instructions", "originalText", "parentEntryId"})) return false;
  return f.present[original] && isString(f.value[original]) && f.present[instructions] && isString(f.value[instructions]) &&
         absentOr(f, parent, isUUID);
}

bool isSentencePrediction(element e) {
  enum { active, predictions, prompt, typing, count };
  Fields<count> f;
  if (!f.read(e, {"activeContextName", "predictions", "prompt", "typingContext"})) return false;
  return f.present[typing] && isString(f.value[typing]) && f.present[prompt] && isString(f.value[prompt]) &&
         f.present[predictions] && isStrings(f.value[predictions]) && absentOr(f, active, isString);
}

// The record's fields the index keeps (the others are only checked): its entry is worked out
// from these by HistoryIndex::Entry::of, as for a record decoded in full.
bool indexedPartsOf(element json, TranscriptionRecord& r) {
  enum {
    contextIcon, contextId, contextOn, contextName, costBreakdown, duration, edit, estimatedCost, globalOn, id, mode,
    powerModeId, powerModeOn, powerModeName, processing, provider, raw, prediction, source, target, text, timestamp,
    translated, contextUsed, globalUsed, powerModeUsed, count
  };
  static constexpr std::array<std::string_view, count> keys{
      "contextIcon", "contextId", "contextMemoryEnabled", "contextName", "costBreakdown", "duration", "editContext",
      "estimatedCost", "globalMemoryEnabled", "id", "mode", "powerModeId", "powerModeMemoryEnabled", "powerModeName",
      "processingMetadata", "provider", "rawTranscribedText", "sentencePredictionContext", "source", "targetLanguage",
      "text", "timestamp", "translated", "usedForContextMemory", "usedForGlobalMemory", "usedForPowerModeMemory"};
  static_assert(std::is_sorted(keys.begin(), keys.end()), "in the stored order");
  Fields<count> f;
  if (!f.read(json, keys)) return false;
  for (auto required : {id, text, mode, provider, timestamp, duration, translated})
    if (!f.present[required]) return false;
  std::string_view textValue;
  FormattingMode modeValue{};
  bool translatedValue = false;
  if (!uuidOf(f.value[id], r.id) || !stringOf(f.value[text], textValue) || !absentOr(f, raw, isString) ||
      !enumOf(f.value[mode], modeValue) || !enumOf(f.value[provider], r.provider) || !dateOf(f.value[timestamp], r.timestamp) ||
      !numberOf(f.value[duration], r.duration) || !boolOf(f.value[translated], translatedValue) ||
      !absentOr(f, target, isEnum<Language>) || !absentOr(f, powerModeName, isString) || !absentOr(f, contextName, isString) ||
      !absentOr(f, contextIcon, isString) || !absentOr(f, processing, isProcessingMetadata) || !absentOr(f, edit, isEditContext) ||
      !absentOr(f, prediction, isSentencePrediction))
    return false;
  r.text.assign(textValue);
  if (f.present[powerModeId] && !uuidOf(f.value[powerModeId], r.powerModeId.emplace())) return false;
  if (f.present[contextId] && !uuidOf(f.value[contextId], r.contextId.emplace())) return false;
  if (f.present[estimatedCost] && !numberOf(f.value[estimatedCost], r.estimatedCost.emplace())) return false;
  if (f.present[costBreakdown] && !costBreakdownOf(f.value[costBreakdown], r.costBreakdown.emplace())) return false;
  if (f.present[source] && !enumOf(f.value[source], r.source)) return false;
  const auto flag = [&](std::size_t i, bool& out) { return !f.present[i] || boolOf(f.value[i], out); };
  return flag(globalOn, r.globalMemoryEnabled) && flag(contextOn, r.contextMemoryEnabled) &&
         flag(powerModeOn, r.powerModeMemoryEnabled) && flag(globalUsed, r.usedForGlobalMemory) &&
         flag(contextUsed, r.usedForContextMemory) && flag(powerModeUsed, r.usedForPowerModeMemory);
}

}  // namespace entry_reading

struct HistoryEntryReader::Parser {
  simdjson::dom::parser parser;
};

HistoryEntryReader::HistoryEntryReader() : parser_(std::make_unique<Parser>()) {}
HistoryEntryReader::~HistoryEntryReader() = default;

std::optional<HistoryIndex::Entry> HistoryEntryReader::tryRead(std::string_view json) {
  // A byte order mark is taken by the full decoding and refused here: that one decides.
  simdjson::dom::element root;
  if (parser_->parser.parse(json.data(), json.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  TranscriptionRecord r;
  if (!entry_reading::indexedPartsOf(root, r)) return std::nullopt;
  return HistoryIndex::Entry::of(std::move(r));
}

std::optional<HistoryIndex::Entry> HistoryEntryReader::read(std::string_view json) {
  if (auto entry = tryRead(json)) return entry;
  try {
    return HistoryIndex::Entry::of(platform::json::decodeJSONText<TranscriptionRecord>(json));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvale
