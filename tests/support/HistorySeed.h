#pragma once
// Deterministic history records for tests, benchmarks and the history demo: `count` records
// spread evenly over `days` days before `now`, newest first, cycling through the five sources,
// several providers, two contexts and two Power Modes, with every cost part and processing
// steps that carry prompts. The same options always give the same records. `writeHistoryRows`
// puts records into a record store as the app keeps them.

#include "core/models/TranscriptionRecord.h"
#include "platform/UUID.h"

#include <cstddef>
#include <vector>

namespace orvale {
class PersistenceController;
}

namespace orvale::testing {

struct HistorySeedOptions {
  std::size_t count = 300;
  int days = 120;
  platform::Date now;
};

// The fixed Power Modes and contexts the seeded records point at.
struct HistorySeedIds {
  static platform::UUID powerMode(int i);  // i in 0..1: "Work Mail", "Notes"
  static platform::UUID context(int i);    // i in 0..1: "Work", "Family"
};

std::vector<TranscriptionRecord> seedHistory(const HistorySeedOptions& options);

// Writes `records` as history rows of the store (id, timestamp and the record's JSON), in one
// save; false when the save failed.
bool writeHistoryRows(PersistenceController& persistence, const std::vector<TranscriptionRecord>& records);

}  // namespace orvale::testing
