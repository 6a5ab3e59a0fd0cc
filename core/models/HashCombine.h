#pragma once
// Combining hash values of a record's fields, in field order. Hash values are never stored,
// so the mixing function is free to change.

#include <cstddef>
#include <functional>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/RawEnum.h"

namespace orvale {

inline void hashCombine(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

template <class T>
void hashValue(std::size_t& h, const T& v);
template <class T>
void hashValue(std::size_t& h, const std::optional<T>& v);
template <class T>
void hashValue(std::size_t& h, const std::vector<T>& v);
template <class T>
void hashValue(std::size_t& h, const std::set<T>& v);
template <class Clock, class Duration>
void hashValue(std::size_t& h, const std::chrono::time_point<Clock, Duration>& v);

template <class T>
void hashValue(std::size_t& h, const T& v) {
  if constexpr (platform::RawEnum<T>) {
    hashCombine(h, std::hash<std::string_view>{}(platform::rawValue(v)));
  } else {
    hashCombine(h, std::hash<T>{}(v));
  }
}

// An optional contributes a presence marker and then its value.
template <class T>
void hashValue(std::size_t& h, const std::optional<T>& v) {
  hashCombine(h, v.has_value() ? 1u : 0u);
  if (v) hashValue(h, *v);
}

// A list contributes its count and then its elements.
template <class T>
void hashValue(std::size_t& h, const std::vector<T>& v) {
  hashCombine(h, v.size());
  for (const auto& e : v) hashValue(h, e);
}

// A set contributes its count and then its members in their (sorted) order.
template <class T>
void hashValue(std::size_t& h, const std::set<T>& v) {
  hashCombine(h, v.size());
  for (const auto& e : v) hashValue(h, e);
}

template <class Clock, class Duration>
void hashValue(std::size_t& h, const std::chrono::time_point<Clock, Duration>& v) {
  hashCombine(h, std::hash<typename Duration::rep>{}(v.time_since_epoch().count()));
}

template <class... Ts>
std::size_t hashFields(const Ts&... fields) {
  std::size_t h = 0;
  (hashValue(h, fields), ...);
  return h;
}

// A record's hash through its list of fields, the one its JSON coding goes through
// (platform::json::encodeFields): `fields(record, field)` calls `field(key, member)` once per field.
template <class T, class Fields>
std::size_t hashListedFields(const T& record, const Fields& fields) {
  std::size_t h = 0;
  fields(record, [&h](std::string_view, const auto& member) { hashValue(h, member); });
  return h;
}

}  // namespace orvale
