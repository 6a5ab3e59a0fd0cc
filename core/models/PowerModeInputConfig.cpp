/*
 * Converts the seven include flags to and from JSON and hashes them. A new flag has to be added to
 * the writer, the reader and the hash together.
 */
#include "core/models/PowerModeInputConfig.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

Json PowerModeInputConfig::toJSON() const {
  return platform::json::ObjectWriter()
      .set("includeGlobalMemory", includeGlobalMemory)
      .set("includePowerModeMemory", includePowerModeMemory)
      .set("includeRAGDocuments", includeRAGDocuments)
      .set("includeObsidianVaults", includeObsidianVaults)
      .set("includeSelectedText", includeSelectedText)
      .set("includeActiveAppText", includeActiveAppText)
      .set("includeClipboard", includeClipboard)
      .take();
}

// Every key is read as required, with no fall back to the member defaults.
PowerModeInputConfig PowerModeInputConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // The values fill the members by position, so their order must follow the declaration; all are
  // bool, so a swapped pair would still compile.
  return PowerModeInputConfig{r.required<bool>("includeGlobalMemory"),   r.required<bool>("includePowerModeMemory"),
                              r.required<bool>("includeRAGDocuments"),   r.required<bool>("includeObsidianVaults"),
                              r.required<bool>("includeSelectedText"),   r.required<bool>("includeActiveAppText"),
                              r.required<bool>("includeClipboard")};
}

}  // namespace orvale

// Covers the same seven fields that equality compares.
std::size_t std::hash<orvale::PowerModeInputConfig>::operator()(const orvale::PowerModeInputConfig& c) const noexcept {
  return orvale::hashFields(c.includeGlobalMemory, c.includePowerModeMemory, c.includeRAGDocuments,
                            c.includeObsidianVaults, c.includeSelectedText, c.includeActiveAppText,
                            c.includeClipboard);
}
