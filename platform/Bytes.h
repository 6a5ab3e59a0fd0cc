#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesFromString(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string stringFromBytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Standard Base64 with padding.
std::string base64Encode(const Bytes& bytes);
// Strict: nothing for text that is not standard padded Base64.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace orvale::platform
