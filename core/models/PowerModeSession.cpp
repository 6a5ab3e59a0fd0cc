/*
 * Keeps the list of result versions and moves the index of the one being shown. Building a session
 * or adding a result selects the last entry, and the two steps move the index by one if their
 * checks allow it.
 */
#include "core/models/PowerModeSession.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

PowerModeSession PowerModeSession::make(UUID id, std::vector<PowerModeResult> results) {
  PowerModeSession s;
  s.id = id;
  s.results = std::move(results);
  // Counts the moved-in member, not the parameter, which has been emptied by now.
  s.currentVersionIndex = s.results.empty() ? 0 : s.count() - 1;
  return s;
}

std::optional<PowerModeResult> PowerModeSession::currentResult() const {
  // A decoded index may be negative or past the end. The check must come before the cast, which
  // would turn -1 into a huge index.
  if (currentVersionIndex < 0 || currentVersionIndex >= count()) return std::nullopt;
  return results[static_cast<std::size_t>(currentVersionIndex)];
}

void PowerModeSession::goToPrevious() {
  if (canGoToPrevious()) --currentVersionIndex;
}

void PowerModeSession::goToNext() {
  if (canGoToNext()) ++currentVersionIndex;
}

void PowerModeSession::addResult(PowerModeResult result) {
  results.push_back(std::move(result));
  currentVersionIndex = count() - 1;
}

Json PowerModeSession::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("results", results)
      .set("currentVersionIndex", currentVersionIndex)
      .take();
}

PowerModeSession PowerModeSession::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  PowerModeSession s;
  s.id = r.required<UUID>("id");
  s.results = r.required<std::vector<PowerModeResult>>("results");
  s.currentVersionIndex = r.required<std::int64_t>("currentVersionIndex");
  return s;
}

}  // namespace orvale
