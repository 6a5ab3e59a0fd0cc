/*
 * Converts three of the keyboard's app group records to and from JSON and decides whether a
 * provider entry can be used. Each toJSON writes the keys that the matching fromJSON reads, so a
 * key renamed on one side must be renamed on the other.
 */
#include "keyboard/AppGroupRecords.h"

#include "platform/json/JSONCoding.h"

#include <array>
#include <string_view>

namespace orvale::keyboard {

using platform::json::Json;

Json FullContext::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id)
      .set("name", name)
      .set("icon", icon)
      .set("isPreset", isPreset)
      .set("enterSendsMessage", enterSendsMessage)
      .set("enterRunsContext", enterRunsContext)
      .set("aiAutocorrectEnabled", aiAutocorrectEnabled);
  return w.take();
}

FullContext FullContext::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // The values fill the members by position, so their order must be the struct's. The four
  // optional flags share a type, and two swapped here would still compile.
  return {r.required<platform::UUID>("id"),         r.required<std::string>("name"),
          r.required<std::string>("icon"),          r.optional<bool>("isPreset"),
          r.optional<bool>("enterSendsMessage"),    r.optional<bool>("enterRunsContext"),
          r.optional<bool>("aiAutocorrectEnabled")};
}

bool SimpleAIProviderConfig::isUsable() const {
  // The on-device engines have no key, so the app writes an empty marker for them.
  static constexpr std::array<std::string_view, 3> keyless{"applespeech", "whisperkit", "parakeetMLX"};
  // Any non-empty marker is enough, whatever its text. The provider's name matters only after
  // this: "whisperkit" with an empty marker passes, an unlisted name does not.
  if (!apiKey.empty()) return true;
  for (auto p : keyless)
    if (provider == p) return true;
  return false;
}

Json SimpleAIProviderConfig::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("provider", provider)
      .set("apiKey", apiKey)
      .set("transcriptionModel", transcriptionModel)
      .set("usageCategories", usageCategories);
  return w.take();
}

SimpleAIProviderConfig SimpleAIProviderConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<std::string>("provider"), r.required<std::string>("apiKey"),
          r.optional<std::string>("transcriptionModel"), r.required<std::vector<std::string>>("usageCategories")};
}

Json SimplePendingAudio::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id);
  return w.take();
}

SimplePendingAudio SimplePendingAudio::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<platform::UUID>("id")};
}

}  // namespace orvale::keyboard
