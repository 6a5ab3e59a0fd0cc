/*
 * Builds a sample history memory and converts the record to and from JSON, with the same four keys
 * in both directions.
 */
#include "core/models/HistoryMemory.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

HistoryMemory HistoryMemory::sample() {
  return HistoryMemory{
      "User prefers formal English for work emails and casual Polish with family. Often talks about programming "
      "and AI. Prefers concise responses.",
      std::chrono::system_clock::now() - std::chrono::seconds(7200),
      47,
      {"C++ development", "AI news", "Family planning", "Work emails", "Polish translations"}};
}

Json HistoryMemory::toJSON() const {
  return platform::json::ObjectWriter()
      .set("summary", summary)
      .set("lastUpdated", lastUpdated)
      .set("conversationCount", conversationCount)
      .set("recentTopics", recentTopics)
      .take();
}

HistoryMemory HistoryMemory::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // All four keys are required, even when the list is empty; the order follows the struct's
  // declaration.
  return HistoryMemory{r.required<std::string>("summary"), r.required<Date>("lastUpdated"),
                       r.required<std::int64_t>("conversationCount"),
                       r.required<std::vector<std::string>>("recentTopics")};
}

}  // namespace orvale
