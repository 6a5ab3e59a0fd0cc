#pragma once
// A 128-bit universally unique identifier, written as canonical upper-case text.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

class UUID {
public:
  // The nil identifier (all zero). Use random() for a new one.
  constexpr UUID() = default;
  explicit constexpr UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A new random (version 4) identifier.
  static UUID random();
  // Parses "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; nothing for any other text.
  static std::optional<UUID> parse(std::string_view text);

  // Canonical upper-case text with hyphens.
  std::string uuidString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;

  friend auto operator<=>(const UUID&, const UUID&) = default;

private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace orvale::platform

template <>
struct std::hash<orvale::platform::UUID> {
  std::size_t operator()(const orvale::platform::UUID& id) const noexcept;
};
