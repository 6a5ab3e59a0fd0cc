/*
 * Turns the record of how a text was produced into display data, durations, totals and JSON.
 * Names, icons and colours come from one table indexed by the step type. A step's duration is
 * worked out from its two dates, whereas the total comes from a stored number of seconds; a shared
 * conversion keeps out-of-range values from overflowing. Lookups and sums walk the steps in stored
 * order and change nothing. The JSON writers and readers must agree on their keys, so a key
 * renamed on one side has to be renamed on the other.
 */
#include "core/models/ProcessingMetadata.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <cmath>
#include <limits>

namespace orvale {

using namespace platform::json;

namespace {
struct StepTypeInfo {
  std::string_view displayName, icon;
  NamedColor color;
};
// The enum value is the row index, so rows must follow the order of the enumerators: ragQuery has
// value 4 and gets the fifth row. A new enumerator needs its row at the same position.
const StepTypeInfo& info(ProcessingStepType type) {
  static const StepTypeInfo table[] = {
      {"Transcription", "waveform", NamedColor::blue},
      {"Formatting", "text.alignleft", NamedColor::purple},
      {"Translation", "globe", NamedColor::teal},
      {"Power Mode", "bolt.fill", NamedColor::orange},
      {"Knowledge Query", "doc.text.magnifyingglass", NamedColor::indigo},
      {"Webhook Context", "arrow.triangle.2.circlepath", NamedColor::green},
  };
  return table[static_cast<std::size_t>(type)];
}

// Seconds to whole milliseconds, truncated toward zero, never undefined.
std::int64_t toMilliseconds(double seconds) {
  double ms = std::trunc(seconds * 1000.0);
  // NaN compares false with both bounds, so without this test it would reach the cast, where
  // converting it is undefined. Infinities need no test of their own because the range checks
  // catch them.
  if (std::isnan(ms)) return 0;
  // The minimum, -2^63, is exact as a double. The maximum, 2^63 - 1, would round up to 2^63, which
  // the cast cannot take, so the upper bound is 2^63 - 1024.
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = 9223372036854774784.0;  // the largest double below 2^63
  if (ms <= lo) return std::numeric_limits<std::int64_t>::min();
  if (ms >= hi) return static_cast<std::int64_t>(hi);
  return static_cast<std::int64_t>(ms);
}
}  // namespace

std::string_view displayName(ProcessingStepType type) { return info(type).displayName; }
std::string_view icon(ProcessingStepType type) { return info(type).icon; }
NamedColor color(ProcessingStepType type) { return info(type).color; }

std::int64_t ProcessingStepInfo::responseTimeMs() const {
  double seconds = platform::secondsSinceReferenceDate(endTime) - platform::secondsSinceReferenceDate(startTime);
  // Within any plausible span the clock's own ticks are exact (0.64 s is 640 ms, not
  // 639.99...); only far-apart dates, whose tick difference could overflow, go by seconds.
  if (std::abs(seconds) < 1e9) {
    // duration_cast also truncates toward zero, so both branches round the same way.
    return std::chrono::duration_cast<std::chrono::milliseconds>(endTime - startTime).count();
  }
  // A NaN difference ends up here too, since the comparison above is false for it, and becomes 0.
  return toMilliseconds(seconds);
}

std::string ProcessingStepInfo::responseTimeFormatted() const {
  std::int64_t ms = responseTimeMs();
  // Negative durations fail this test whatever their size, so -2500 reads "-2500ms" and not
  // "-2.5s".
  if (ms > 999) {
    // "%.1f" with a full stop whatever the process locale.
    return platform::text::formatFixed(static_cast<double>(ms) / 1000.0, 1) + "s";
  }
  return std::to_string(ms) + "ms";
}

Json ProcessingStepInfo::toJSON() const {
  // An optional that is unset leaves its key out of the object.
  return ObjectWriter()
      .set("id", id)
      .set("stepType", stepType)
      .set("provider", provider)
      .set("modelName", modelName)
      .set("startTime", startTime)
      .set("endTime", endTime)
      .set("inputTokens", inputTokens)
      .set("outputTokens", outputTokens)
      .set("cost", cost)
      .set("prompt", prompt)
      .take();
}

ProcessingStepInfo ProcessingStepInfo::fromJSON(const Json& j) {
  ObjectReader r(j);
  // The values fill the members by position, so this list must keep the struct's declaration
  // order. Swapping the two token counts would still compile.
  return ProcessingStepInfo{r.required<platform::UUID>("id"),
                            r.required<ProcessingStepType>("stepType"),
                            r.required<AIProvider>("provider"),
                            r.required<std::string>("modelName"),
                            r.required<platform::Date>("startTime"),
                            r.required<platform::Date>("endTime"),
                            r.optional<std::int64_t>("inputTokens"),
                            r.optional<std::int64_t>("outputTokens"),
                            r.required<double>("cost"),
                            r.optional<std::string>("prompt")};
}

// Returns a copy, so changing the result leaves the metadata as it was.
std::optional<ProcessingStepInfo> ProcessingMetadata::step(ProcessingStepType ofType) const {
  for (const auto& s : steps)
    if (s.stepType == ofType) return s;
  return std::nullopt;
}

std::vector<ProcessingMetadata::StepPrompt> ProcessingMetadata::allPrompts() const {
  std::vector<StepPrompt> out;
  for (const auto& s : steps)
    if (s.prompt) out.push_back({s.stepType, *s.prompt});
  return out;
}

// A stored 2.5 gives 2500; NaN gives 0 and huge values are clamped.
std::int64_t ProcessingMetadata::totalResponseTimeMs() const { return toMilliseconds(totalProcessingTime); }

std::int64_t ProcessingMetadata::totalInputTokens() const {
  std::int64_t sum = 0;
  // A step without a count adds 0, so a total of 0 can also mean that no counts were recorded.
  for (const auto& s : steps) sum += s.inputTokens.value_or(0);
  return sum;
}

std::int64_t ProcessingMetadata::totalOutputTokens() const {
  std::int64_t sum = 0;
  for (const auto& s : steps) sum += s.outputTokens.value_or(0);
  return sum;
}

Json ProcessingMetadata::toJSON() const {
  return ObjectWriter()
      .set("steps", steps)
      .set("totalProcessingTime", totalProcessingTime)
      .set("sourceLanguageHint", sourceLanguageHint)
      .set("vocabularyApplied", vocabularyApplied)
      .set("memorySourcesUsed", memorySourcesUsed)
      .set("ragDocumentsQueried", ragDocumentsQueried)
      .set("webhooksExecuted", webhooksExecuted)
      .take();
}

ProcessingMetadata ProcessingMetadata::fromJSON(const Json& j) {
  ObjectReader r(j);
  // A list that is missing or null is read as unset, which does not compare equal to an empty
  // list.
  return ProcessingMetadata{r.required<std::vector<ProcessingStepInfo>>("steps"),
                            r.required<double>("totalProcessingTime"),
                            r.optional<Language>("sourceLanguageHint"),
                            r.optional<std::vector<std::string>>("vocabularyApplied"),
                            r.optional<std::vector<std::string>>("memorySourcesUsed"),
                            r.optional<std::vector<std::string>>("ragDocumentsQueried"),
                            r.optional<std::vector<std::string>>("webhooksExecuted")};
}

}  // namespace orvale
