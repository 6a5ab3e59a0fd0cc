/*
 * Applies a conversation context to the options of a meeting and turns those options into JSON,
 * display text and a hash. The three setContext overloads meet in the pointer one: the list
 * overload looks up the id, the optional one unwraps its value, and both pass null for no context.
 * JSON, equality and the hash cover the same ten fields, so a new field belongs in both JSON
 * functions as well as in the struct.
 */
#include "core/models/MeetingSettings.h"

#include "core/models/ConversationContext.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string_view displayName(MeetingAudioSource s) {
  // Tests for one value, so an enumerator added later would get the second text until it has a
  // branch of its own.
  return s == MeetingAudioSource::microphoneOnly ? "Microphone Only" : "Microphone + Meeting Audio";
}

std::string_view description(MeetingAudioSource s) {
  return s == MeetingAudioSource::microphoneOnly
             ? "Records your voice only. Best for in-person meetings."
             : "Records your voice separately from meeting app audio. Your segments are automatically tagged as 'Me'.";
}

void MeetingSettings::setContext(const ConversationContext* context) {
  if (!context) {
    contextId.reset();
    language.reset();
    wordBoost.clear();
    return;
  }
  contextId = context->id;
  // Replaces the words instead of adding to them, so none of the previous context's words stay
  // behind.
  wordBoost = context->transcriptionVocabulary();
  // Detection is tested first and so beats a default: French with detection on clears the
  // language, French with detection off sets "fr". With neither, the language chosen earlier
  // survives the change of context.
  if (context->autoDetectInputLanguage)
    language.reset();
  else if (context->defaultInputLanguage)
    language = std::string(platform::rawValue(*context->defaultInputLanguage));
}

void MeetingSettings::setContext(const std::optional<ConversationContext>& context) {
  setContext(context ? &*context : nullptr);
}

void MeetingSettings::setContext(const std::optional<platform::UUID>& id, const std::vector<ConversationContext>& from) {
  // Stays null for an absent id, an unknown id or an empty list, and null makes the final call
  // clear. The pointer refers into the caller's list and isn't kept after this call.
  const ConversationContext* match = nullptr;
  if (id) {
    for (const auto& context : from) {
      if (context.id == *id) {
        match = &context;
        break;
      }
    }
  }
  setContext(match);
}

MeetingSettings MeetingSettings::defaultSettings() {
  static const MeetingSettings defaults{};
  return defaults;
}

Json MeetingSettings::toJSON() const {
  ObjectWriter w;
  w.set("requireDiarization", requireDiarization)
      .set("maxDurationMinutes", maxDurationMinutes)
      .set("autoSaveToObsidian", autoSaveToObsidian)
      .set("includeTimestamps", includeTimestamps)
      .set("expectedSpeakerCount", expectedSpeakerCount)
      .set("language", language)
      .set("audioSource", audioSource)
      .set("userDisplayName", userDisplayName)
      .set("contextId", contextId)
      .set("wordBoost", wordBoost);
  return w.take();
}

MeetingSettings MeetingSettings::fromJSON(const Json& j) {
  ObjectReader r(j);
  // Values reach the members by position, so their order must follow the declaration in the
  // header. Swapping neighbours of one type, such as autoSaveToObsidian and includeTimestamps,
  // would still compile and exchange the two settings. All ten members get a value here, so the
  // header's defaults don't stand in for an absent key.
  return MeetingSettings{r.required<bool>("requireDiarization"),
                         r.required<std::int64_t>("maxDurationMinutes"),
                         r.required<bool>("autoSaveToObsidian"),
                         r.required<bool>("includeTimestamps"),
                         r.optional<std::int64_t>("expectedSpeakerCount"),
                         r.optional<std::string>("language"),
                         r.required<MeetingAudioSource>("audioSource"),
                         r.required<std::string>("userDisplayName"),
                         r.optional<platform::UUID>("contextId"),
                         r.required<std::vector<std::string>>("wordBoost")};
}

}  // namespace orvale

std::size_t std::hash<orvale::MeetingSettings>::operator()(const orvale::MeetingSettings& s) const noexcept {
  std::size_t h = 0;
  // Each step folds in the running h, so the order of the calls affects the result.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(s.requireDiarization);
  mix(std::hash<std::int64_t>{}(s.maxDurationMinutes));
  mix(s.autoSaveToObsidian);
  mix(s.includeTimestamps);
  // An absent option mixes a fixed number instead of skipping its step. A present value may happen
  // to hash the same; equality settles such a collision.
  mix(s.expectedSpeakerCount ? std::hash<std::int64_t>{}(*s.expectedSpeakerCount) : 0x51ed);
  mix(s.language ? std::hash<std::string>{}(*s.language) : 0x51ed);
  mix(static_cast<std::size_t>(s.audioSource));
  mix(std::hash<std::string>{}(s.userDisplayName));
  mix(s.contextId ? std::hash<orvale::platform::UUID>{}(*s.contextId) : 0x51ed);
  // Words are mixed in list order, so the same words in another order generally hash differently,
  // just as they compare unequal.
  for (const auto& w : s.wordBoost) mix(std::hash<std::string>{}(w));
  return h;
}
