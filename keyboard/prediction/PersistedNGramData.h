#pragma once
// The stored form of the counts learned from the user's typing, one map per kind with every
// learned language under its code. Written as a JSON data value under "learnedNGrams".

#include "keyboard/prediction/NGramData.h"
#include "platform/Bytes.h"
#include "platform/json/JSONFwd.h"

#include <map>
#include <string>

namespace orvale::keyboard {

struct PersistedNGramData {
  using ByLanguage = std::map<std::string, NGramData, std::less<>>;

  std::map<std::string, NGramData::Table> bigramsByLanguage;
  std::map<std::string, NGramData::Table> trigramsByLanguage;
  std::map<std::string, NGramData::Counts> unigramsByLanguage;

  // Every language puts its three maps under its code, empty ones included.
  static PersistedNGramData from(const ByLanguage& learned);
  // Every code found in any of the three maps becomes one language; a missing map is empty.
  ByLanguage languages() const;

  // All three keys are required.
  platform::json::Json toJSON() const;
  static PersistedNGramData fromJSON(const platform::json::Json& j);
  platform::Bytes encode() const;
  // Throws platform::json::DecodingError for bytes that are not such a record.
  static PersistedNGramData decode(const platform::Bytes& bytes);

  bool operator==(const PersistedNGramData&) const = default;
};

}  // namespace orvale::keyboard
