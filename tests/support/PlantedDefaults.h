#pragma once
// Rows put straight into a defaults file, as a damaged file or another writer would leave
// them, past the checks UserDefaults::set() makes. The test program links SQLite.

#include "platform/store/PropertyListValue.h"
#include "platform/store/UserDefaults.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::testing {

struct PlantedDefaultsRow {
  std::string key;
  std::string type;  // a PropertyListType raw value: "dictionary", "array", ...
  std::string storedText;
};

// Opens (creating) the defaults file and writes the rows as they are.
inline void plantDefaultsRows(const std::filesystem::path& file, const std::vector<PlantedDefaultsRow>& rows) {
  { platform::UserDefaults made(file); }  // the file and its table
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO defaults (key, type, value) VALUES (?1, ?2, ?3)", -1, &st, nullptr);
  bool ok = st != nullptr;
  for (const auto& row : rows) {
    if (!ok) break;
    sqlite3_bind_text(st, 1, row.key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, row.type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, row.storedText.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!ok) throw std::runtime_error("cannot plant rows in " + file.string());
}

// The stored text of a dictionary `levels` deep with a string at the bottom.
inline std::string nestedDefaultsText(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"m":{"k":)";
  text += R"({"s":"leaf"})";
  for (int i = 0; i < levels; ++i) text += "}}";
  return text;
}

// Deeper than the reader follows.
inline std::string tooDeepDefaultsText() { return nestedDefaultsText(platform::PropertyListValue::maximumNestingDepth + 100); }

}  // namespace orvale::testing
