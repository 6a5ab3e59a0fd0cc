#pragma once
// The records of the record store's blob rows, as the manager's lists and the history read
// them: a record's blob (its JSON), the record of a blob, and a list's rows as one record per id.

#include "app/persistence/OrvaleModel.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"
#include "platform/store/ObjectContext.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvale::stored {

// The record's blob, or nothing when it cannot be written as JSON.
template <class Record>
std::optional<platform::Bytes> blobOf(const Record& record) {
  try {
    return platform::bytesFromString(platform::json::encodeJSONText(record));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class Record>
std::optional<Record> recordOf(const platform::Bytes& blob) {
  try {
    return platform::json::decodeJSONText<Record>(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline platform::EqualsPredicate idEquals(const platform::UUID& id) { return {"id", id}; }

// One fetched row as a list reads it: its record (none when its blob is absent or unreadable),
// its id and, for entities that keep one, its updatedAt.
template <class Record>
struct ListRow {
  std::optional<Record> record;
  std::optional<platform::UUID> id;
  std::optional<platform::Date> changedAt;
};

// The rows' records in the rows' order, one record per id: the row changed last by
// `changedAt`, else the first in the list's order. Rows without a record are skipped.
template <class Record>
std::vector<Record> uniqueRecords(std::vector<ListRow<Record>>& rows) {
  std::vector<Record> records;
  records.reserve(rows.size());
  std::vector<std::optional<platform::Date>> changedAt;  // per record: its row's updatedAt
  std::vector<bool> kept;
  std::map<platform::UUID, std::size_t> winner;  // row id -> the record that stays
  for (auto& row : rows) {
    if (!row.record) continue;
    const std::size_t index = records.size();
    records.push_back(std::move(*row.record));
    changedAt.push_back(row.changedAt);
    kept.push_back(true);
    if (!row.id) continue;
    auto [it, fresh] = winner.emplace(*row.id, index);
    if (fresh) continue;
    const auto& best = changedAt[it->second];
    if (row.changedAt && (!best || *row.changedAt > *best)) {
      kept[it->second] = false;
      it->second = index;
    } else {
      kept[index] = false;
    }
  }
  if (winner.size() < records.size()) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (kept[i]) {
        if (out != i) records[out] = std::move(records[i]);
        ++out;
      }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(out), records.end());
  }
  return records;
}

// The entity's decodable records through the context, in `order`, one record per id; how many
// rows were fetched and how many of them had no readable record. Throws what the fetch throws.
template <class Record, class Entity>
std::vector<Record> fetchRecords(platform::ObjectContext& context, std::vector<platform::SortDescriptor> order,
                                 std::size_t* rowsFetched, std::size_t* unreadable) {
  auto request = Entity::fetchRequest();
  request.sortDescriptors = std::move(order);
  const auto rows = context.fetch(request);
  std::vector<ListRow<Record>> listed;
  listed.reserve(rows.size());
  for (const auto& row : rows) {
    ListRow<Record> r;
    if (const auto* blob = row->find(Entity::jsonData)) r.record = recordOf<Record>(*blob);
    r.id = row->get(Entity::id);
    if constexpr (requires { Entity::updatedAt; }) r.changedAt = row->get(Entity::updatedAt);
    listed.push_back(std::move(r));
  }
  if (rowsFetched != nullptr) *rowsFetched = rows.size();
  if (unreadable != nullptr)
    *unreadable = static_cast<std::size_t>(std::count_if(listed.begin(), listed.end(), [](const auto& r) { return !r.record; }));
  return uniqueRecords(listed);
}

}  // namespace orvale::stored
