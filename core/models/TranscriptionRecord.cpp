/*
 * Builds history records, converts them and their nested contexts to JSON and back, and supplies
 * the texts, icons and day counts of the two enumerations. A record comes from make,
 * languageModelResult or fromJSON; toJSON writes it through ObjectWriter and then refuses numbers
 * that are not finite. Reading goes through ObjectReader, which separates required keys, optional
 * keys and keys with a default. The key strings are the stored format, so the writing and reading
 * side of a type must change together, and a new key needs a default or an optional if existing
 * records are to stay readable.
 */
#include "core/models/TranscriptionRecord.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <cmath>

namespace orvale {

using platform::Date;
using platform::UUID;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new source here. The views refer to string literals and stay valid for the whole run.
std::string_view displayName(TranscriptionSource s) {
  switch (s) {
    case TranscriptionSource::app: return "App";
    case TranscriptionSource::tethra: return "Tethra";
    case TranscriptionSource::keyboardAI: return "Keyboard AI";
    case TranscriptionSource::edit: return "Edit";
    case TranscriptionSource::prediction: return "Prediction";
  }
  // Reached only by a value outside the enumerators, for example one made by a cast; the result is
  // then an empty view.
  return {};
}

std::string_view icon(TranscriptionSource s) {
  switch (s) {
    case TranscriptionSource::app: return "mic.fill";
    case TranscriptionSource::tethra: return "link";
    case TranscriptionSource::keyboardAI: return "keyboard";
    case TranscriptionSource::edit: return "pencil";
    case TranscriptionSource::prediction: return "sparkles";
  }
  return {};
}

// These are texts for display and differ from the stored raw values: sevenDays shows as "7 Days"
// but is stored as "7days".
std::string_view displayName(DataRetentionPeriod p) {
  switch (p) {
    case DataRetentionPeriod::never: return "Keep Forever";
    case DataRetentionPeriod::sevenDays: return "7 Days";
    case DataRetentionPeriod::thirtyDays: return "30 Days";
    case DataRetentionPeriod::ninetyDays: return "90 Days";
  }
  return {};
}

// An empty result means there is no limit, so a caller has to test it before doing date
// arithmetic. It must not be read as zero days.
std::optional<int> days(DataRetentionPeriod p) {
  switch (p) {
    case DataRetentionPeriod::never: return std::nullopt;
    case DataRetentionPeriod::sevenDays: return 7;
    case DataRetentionPeriod::thirtyDays: return 30;
    case DataRetentionPeriod::ninetyDays: return 90;
  }
  // A value outside the enumerators gets the same answer as `never`, so it sets no limit.
  return std::nullopt;
}

// An empty parentEntryId leaves its key out instead of writing null.
Json EditContext::toJSON() const {
  return ObjectWriter()
      .set("originalText", originalText)
      .set("instructions", instructions)
      .set("parentEntryId", parentEntryId)
      .take();
}

// The values fill the members in declaration order. The first two are both strings, so swapping
// them would compile and silently exchange the original text and the instructions. Braced
// initialisers are evaluated left to right, so if both are missing, originalText is the one
// reported.
EditContext EditContext::fromJSON(const Json& j) {
  ObjectReader r(j);
  return EditContext{r.required<std::string>("originalText"), r.required<std::string>("instructions"),
                     r.optional<UUID>("parentEntryId")};
}

Json SentencePredictionContext::toJSON() const {
  return ObjectWriter()
      .set("typingContext", typingContext)
      .set("prompt", prompt)
      .set("predictions", predictions)
      .set("activeContextName", activeContextName)
      .take();
}

// Only activeContextName may be missing. An object without predictions is refused, even though the
// other two texts are there.
SentencePredictionContext SentencePredictionContext::fromJSON(const Json& j) {
  ObjectReader r(j);
  return SentencePredictionContext{r.required<std::string>("typingContext"), r.required<std::string>("prompt"),
                                   r.required<std::vector<std::string>>("predictions"),
                                   r.optional<std::string>("activeContextName")};
}

// Strings and nested structs are taken by value and moved in, so a caller can hand over
// temporaries without a copy. Nothing is validated here: a NaN duration is accepted and refused
// only later by toJSON.
TranscriptionRecord TranscriptionRecord::make(
    UUID id, std::optional<std::string> rawTranscribedText, std::string text, FormattingMode mode, AIProvider provider,
    Date timestamp, double duration, bool translated, std::optional<Language> targetLanguage,
    std::optional<UUID> powerModeId, std::optional<std::string> powerModeName, std::optional<UUID> contextId,
    std::optional<std::string> contextName, std::optional<std::string> contextIcon,
    std::optional<double> estimatedCost, std::optional<CostBreakdown> costBreakdown,
    std::optional<ProcessingMetadata> processingMetadata, std::optional<EditContext> editContext,
    std::optional<SentencePredictionContext> sentencePredictionContext, TranscriptionSource source,
    bool globalMemoryEnabled, bool contextMemoryEnabled, bool powerModeMemoryEnabled, bool usedForGlobalMemory,
    bool usedForContextMemory, bool usedForPowerModeMemory) {
  TranscriptionRecord r;
  r.id = id;
  // Has to run before `text` is moved on the next line, since the fallback copies it. With no raw
  // text and "Hi" as text, both fields end up as "Hi"; in the other order the raw text would come
  // from a moved-from string.
  r.rawTranscribedText = rawTranscribedText ? std::move(*rawTranscribedText) : text;
  r.text = std::move(text);
  r.mode = mode;
  r.provider = provider;
  r.timestamp = timestamp;
  r.duration = duration;
  r.translated = translated;
  r.targetLanguage = targetLanguage;
  r.powerModeId = powerModeId;
  r.powerModeName = std::move(powerModeName);
  r.contextId = contextId;
  r.contextName = std::move(contextName);
  r.contextIcon = std::move(contextIcon);
  r.estimatedCost = estimatedCost;
  r.costBreakdown = std::move(costBreakdown);
  r.processingMetadata = std::move(processingMetadata);
  r.editContext = std::move(editContext);
  r.sentencePredictionContext = std::move(sentencePredictionContext);
  r.source = source;
  r.globalMemoryEnabled = globalMemoryEnabled;
  r.contextMemoryEnabled = contextMemoryEnabled;
  r.powerModeMemoryEnabled = powerModeMemoryEnabled;
  r.usedForGlobalMemory = usedForGlobalMemory;
  r.usedForContextMemory = usedForContextMemory;
  r.usedForPowerModeMemory = usedForPowerModeMemory;
  return r;
}

// Fields not set here keep their defaults: no contexts, no power mode, not translated and all
// memory flags false. An edit or prediction context has to be put on the returned record
// afterwards.
TranscriptionRecord TranscriptionRecord::languageModelResult(std::string input, std::string text, AIProvider provider,
                                                             Date timestamp, double duration, CostBreakdown costs,
                                                             TranscriptionSource source) {
  TranscriptionRecord r;
  // Equality looks at the id alone, so two calls with identical arguments give two different
  // records.
  r.id = UUID::random();
  r.rawTranscribedText = std::move(input);
  r.text = std::move(text);
  // With raw mode and no power mode, formattingWasApplied() is false, even where the output
  // differs from the input and hasTransformation() is true.
  r.mode = FormattingMode::raw;
  r.provider = provider;
  r.timestamp = timestamp;
  r.duration = duration;
  // The total is read before `costs` is moved away on the next line.
  r.estimatedCost = costs.total();
  r.costBreakdown = std::move(costs);
  r.source = source;
  return r;
}

// A plain comparison of bytes would report a change where only the Unicode form differs, such as a
// precomposed é against e followed by a combining accent.
bool TranscriptionRecord::hasTransformation() const {
  return !platform::text::canonicallyEqual(rawTranscribedText, text);
}

namespace {
// JSON has no form for NaN or infinity; the writer would put null there and the record could
// never be read back.
void requireFiniteNumbers(const Json& j, const std::string& path) {
  // Only floating-point values can be NaN or infinite; integers, strings, booleans and nulls fall
  // through untouched.
  if (j.is_number_float()) {
    // The path is empty only when the outermost value is itself a number, and "(root)" then stands
    // in for it.
    if (!std::isfinite(j.get<double>())) throw RecordEncodingError(path.empty() ? "(root)" : path);
  } else if (j.is_object()) {
    // Object keys are joined with dots and the first one has none before it, giving paths such as
    // costBreakdown.transcriptionCost.
    for (auto it = j.begin(); it != j.end(); ++it) requireFiniteNumbers(*it, path.empty() ? it.key() : path + "." + it.key());
  } else if (j.is_array()) {
    // Elements are named by their zero-based index, so the first step is
    // processingMetadata.steps[0].
    for (std::size_t i = 0; i < j.size(); ++i) requireFiniteNumbers(j[i], path + "[" + std::to_string(i) + "]");
  }
}
}  // namespace

Json TranscriptionRecord::toJSON() const {
  Json out = ObjectWriter()
                 .set("id", id)
                 .set("rawTranscribedText", rawTranscribedText)
                 .set("text", text)
                 .set("mode", mode)
                 .set("provider", provider)
                 .set("timestamp", timestamp)
                 .set("duration", duration)
                 .set("translated", translated)
                 .set("targetLanguage", targetLanguage)
                 .set("powerModeId", powerModeId)
                 .set("powerModeName", powerModeName)
                 .set("contextId", contextId)
                 .set("contextName", contextName)
                 .set("contextIcon", contextIcon)
                 .set("estimatedCost", estimatedCost)
                 .set("costBreakdown", costBreakdown)
                 .set("processingMetadata", processingMetadata)
                 .set("editContext", editContext)
                 .set("sentencePredictionContext", sentencePredictionContext)
                 .set("source", source)
                 .set("globalMemoryEnabled", globalMemoryEnabled)
                 .set("contextMemoryEnabled", contextMemoryEnabled)
                 .set("powerModeMemoryEnabled", powerModeMemoryEnabled)
                 .set("usedForGlobalMemory", usedForGlobalMemory)
                 .set("usedForContextMemory", usedForContextMemory)
                 .set("usedForPowerModeMemory", usedForPowerModeMemory)
                 .take();
  // Runs on the finished tree, so numbers inside the nested cost and metadata objects are covered
  // without a check in each of their writers.
  requireFiniteNumbers(out, "");
  return out;
}

// Throws at the first required key that is missing or at a value of the wrong type, so the caller
// never receives a half-filled record.
TranscriptionRecord TranscriptionRecord::fromJSON(const Json& j) {
  ObjectReader r(j);
  TranscriptionRecord rec;
  rec.id = r.required<UUID>("id");
  rec.text = r.required<std::string>("text");
  // `text` must already be read, because it is the default for records without a raw text. Such a
  // record then reports no transformation.
  rec.rawTranscribedText = r.value<std::string>("rawTranscribedText", rec.text);
  rec.mode = r.required<FormattingMode>("mode");
  rec.provider = r.required<AIProvider>("provider");
  rec.timestamp = r.required<Date>("timestamp");
  rec.duration = r.required<double>("duration");
  rec.translated = r.required<bool>("translated");
  // For the optional keys a missing key and a null both give an empty value, but a present value
  // that cannot be read still throws.
  rec.targetLanguage = r.optional<Language>("targetLanguage");
  rec.powerModeId = r.optional<UUID>("powerModeId");
  rec.powerModeName = r.optional<std::string>("powerModeName");
  rec.contextId = r.optional<UUID>("contextId");
  rec.contextName = r.optional<std::string>("contextName");
  rec.contextIcon = r.optional<std::string>("contextIcon");
  rec.estimatedCost = r.optional<double>("estimatedCost");
  rec.costBreakdown = r.optional<CostBreakdown>("costBreakdown");
  rec.processingMetadata = r.optional<ProcessingMetadata>("processingMetadata");
  rec.editContext = r.optional<EditContext>("editContext");
  rec.sentencePredictionContext = r.optional<SentencePredictionContext>("sentencePredictionContext");
  // The default covers only a missing or null source. An unknown one such as "share" is an error
  // and does not fall back to `app`.
  rec.source = r.value("source", TranscriptionSource::app);
  // The flags must be real JSON booleans when present; the number 1 is refused.
  rec.globalMemoryEnabled = r.value("globalMemoryEnabled", false);
  rec.contextMemoryEnabled = r.value("contextMemoryEnabled", false);
  rec.powerModeMemoryEnabled = r.value("powerModeMemoryEnabled", false);
  rec.usedForGlobalMemory = r.value("usedForGlobalMemory", false);
  rec.usedForContextMemory = r.value("usedForContextMemory", false);
  rec.usedForPowerModeMemory = r.value("usedForPowerModeMemory", false);
  return rec;
}

}  // namespace orvale
