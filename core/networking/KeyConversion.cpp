/*
 * Renames the keys of a JSON value between camel case and snake case, leaving strings and other
 * values as they are. Both JSON functions hand a string converter to mapKeys, which recurses
 * through objects and arrays and builds a new value. A round trip may change a key: `baseURL`
 * becomes `base_url`, which comes back as `baseUrl`.
 */
#include "core/networking/KeyConversion.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace orvale::KeyConversion {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

template <class F>
Json mapKeys(const Json& value, F convert) {
  if (value.is_object()) {
    Json out = Json::object();
    // When two keys convert to the same name, the one visited later overwrites the earlier.
    for (auto it = value.begin(); it != value.end(); ++it) out[convert(it.key())] = mapKeys(it.value(), convert);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& e : value) out.push_back(mapKeys(e, convert));
    return out;
  }
  return value;
}

}  // namespace

std::string convertToSnakeCase(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (i > 0 && isUpper(c)) {
      char before = key[i - 1];
      bool afterLower = isLower(before);
      // In `URLValue` the V has a capital before it and `a` after it, so the break goes before V.
      // A digit before a capital gives no break: `gpt4Model` becomes `gpt4model`.
      bool endsRun = isUpper(before) && i + 1 < key.size() && isLower(key[i + 1]);
      if (afterLower || endsRun) out += '_';
    }
    out += lower(c);
  }
  return out;
}

std::string convertFromSnakeCase(std::string_view key) {
  std::size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(key);
  std::size_t last = key.find_last_not_of('_');
  std::string_view rest = key.substr(first, last - first + 1);
  if (rest.find('_') == std::string_view::npos) return std::string(key);
  std::string joined;
  bool firstPart = true;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('_', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    // Doubled underscores give an empty part, which is skipped: `_ab__CD_` becomes `_abCd_`.
    if (!part.empty()) {
      for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        joined += (!firstPart && i == 0) ? upper(c) : lower(c);
      }
      firstPart = false;
    }
    pos = end + 1;
  }
  return std::string(key.substr(0, first)) + joined + std::string(key.substr(last + 1));
}

Json toSnakeCaseKeys(const Json& value) { return mapKeys(value, [](const std::string& k) { return convertToSnakeCase(k); }); }
Json fromSnakeCaseKeys(const Json& value) {
  return mapKeys(value, [](const std::string& k) { return convertFromSnakeCase(k); });
}

}  // namespace orvale::KeyConversion
