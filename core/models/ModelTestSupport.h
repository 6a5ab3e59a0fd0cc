#pragma once
// Test helpers for the record tests of this folder: table checks that a JSON text is
// rejected at the expected key.

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvale::testing {

struct RejectCase {
  std::string json;
  std::string path;  // where the decoding error points
};

template <class T>
void expectAllRejected(const std::vector<RejectCase>& cases) {
  for (const auto& c : cases) {
    try {
      (void)platform::json::decodeJSONText<T>(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const platform::json::DecodingError& e) {
      EXPECT_EQ(e.path(), c.path) << c.json << " -> " << e.what();
    }
  }
}

// Keys of a JSON object, sorted.
inline std::vector<std::string> keysOf(const platform::json::Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace orvale::testing
