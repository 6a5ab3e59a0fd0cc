#pragma once
// Enumerations with raw values. An enumeration takes part by declaring, in its own
// namespace, a constexpr function `rawValueTable(E)` that returns an array of
// {case, raw value} pairs in declaration order (the macro below writes it).
//
//   enum class AudioQualityMode { automatic, lowBandwidth };
//   ORVALE_RAW_ENUM(AudioQualityMode, {AudioQualityMode::automatic, "auto"}, {AudioQualityMode::lowBandwidth, "low"})

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::platform {

template <class E>
concept RawEnum = std::is_enum_v<E> && requires(E e) { rawValueTable(e); };

template <RawEnum E>
using RawValueType = typename decltype(rawValueTable(E{}))::value_type::second_type;

template <RawEnum E>
constexpr RawValueType<E> rawValue(E e) {
  for (const auto& [c, raw] : rawValueTable(E{}))
    if (c == e) return raw;
  return RawValueType<E>{};
}

// Case-sensitive; nothing for a raw value outside the list.
template <RawEnum E>
constexpr std::optional<E> fromRawValue(const RawValueType<E>& raw) {
  for (const auto& [c, r] : rawValueTable(E{}))
    if (r == raw) return c;
  return std::nullopt;
}

// Every case, in declaration order.
template <RawEnum E>
std::vector<E> allCases() {
  std::vector<E> out;
  for (const auto& entry : rawValueTable(E{})) out.push_back(entry.first);
  return out;
}

}  // namespace orvale::platform

#define ORVALE_RAW_ENUM(E, ...)                                                   \
  constexpr auto rawValueTable(E) {                                               \
    return std::to_array<std::pair<E, std::string_view>>({__VA_ARGS__});          \
  }

#define ORVALE_RAW_ENUM_INT(E, ...)                                               \
  constexpr auto rawValueTable(E) {                                               \
    return std::to_array<std::pair<E, long long>>({__VA_ARGS__});                 \
  }
