#pragma once
// The History tab: every stored record newest first, searched by its final text and
// narrowed by Power Mode, context and source; copy, details, swipe deletion, selection with
// deletion of what is selected and shown, and clearing the whole history. Other screens show
// it narrowed to one Power Mode or one context. It observes the record store's published
// history, so a record saved elsewhere shows while it is open.

#include "core/models/TranscriptionRecord.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class CoreDataManager;
class HistoryIndex;

// What narrows the list: a screen's fixed narrowing, the user's three filters and the search.
struct HistoryQuery {
  std::optional<platform::UUID> fixedPowerModeId;  // replaces the user's Power Mode filter
  std::optional<platform::UUID> fixedContextId;    // replaces the user's context filter
  std::optional<platform::UUID> powerModeFilter;
  std::optional<platform::UUID> contextFilter;
  std::optional<TranscriptionSource> sourceFilter;
  std::string searchText;  // as typed: not trimmed; caseless, over `text` only

  // A user filter is set (the fixed narrowing and the search do not count).
  bool hasActiveFilters() const { return powerModeFilter || contextFilter || sourceFilter; }
  bool operator==(const HistoryQuery&) const = default;
};

struct HistoryView {
  std::optional<platform::UUID> filterPowerModeId;
  std::optional<platform::UUID> filterContextId;
  bool showFilterBar = true;
  CoreDataManager* records = nullptr;  // CoreDataManager::shared() when none

  // The positions in `history` of the records the query keeps, in the history's order; with
  // the index the record store keeps of that list, or one made for the call.
  static std::vector<std::size_t> filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryIndex& index,
                                                  const HistoryQuery& query);
  static std::vector<std::size_t> filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryQuery& query);
  // The same over the index alone: the records themselves are not needed.
  static std::vector<std::size_t> filteredHistory(const HistoryIndex& index, const HistoryQuery& query);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
