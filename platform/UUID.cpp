/*
 * Creates, parses, prints and hashes 128-bit identifiers held as 16 bytes in text order. Parsing
 * and printing share the 8-4-4-4-12 layout, so a printed identifier parses back to an equal one.
 */
#include "platform/UUID.h"

#include <sys/random.h>

#include <cstring>
#include <stdexcept>

namespace orvale::platform {

UUID UUID::random() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it already has.
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<std::size_t>(n);
  }
  // Only the high half of the byte is replaced: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so 0xFF turns into 0xBF and the digit printed here is 8, 9, A or
  // B.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return UUID(b);
}

namespace {
// Each byte's value as a hex digit, 0xFF for any other byte: one look-up per character.
constexpr std::array<std::uint8_t, 256> kUUIDHexValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}();
// Where each byte's two digits start in the 36 characters.
constexpr std::array<std::uint8_t, 16> kUUIDDigitsAt{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  // Many ids are read at a start (a large history's rows): a fixed layout, no branch per digit.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  std::array<std::uint8_t, 16> b{};
  unsigned bad = 0;
  // The length check above covers each index used here; the last is 34 + 1 = 35.
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t hi = kUUIDHexValues[static_cast<unsigned char>(text[kUUIDDigitsAt[i]])];
    const std::uint8_t lo = kUUIDHexValues[static_cast<unsigned char>(text[kUUIDDigitsAt[i] + 1U])];
    // Real digits are at most 0x0F, so one 0xFF from the table leaves high bits set that no later
    // digit can clear.
    bad |= hi | lo;
    b[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
  }
  if ((bad & 0xF0) != 0) return std::nullopt;
  return UUID(b);
}

std::string UUID::uuidString() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which is after 8, 12, 16 and 20 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0x0F]);
  }
  return out;
}

bool UUID::isNil() const {
  for (auto v : bytes_)
    if (v != 0) return false;
  return true;
}

}  // namespace orvale::platform

std::size_t std::hash<orvale::platform::UUID>::operator()(const orvale::platform::UUID& id) const noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, id.bytes().data(), 8);
  std::memcpy(&b, id.bytes().data() + 8, 8);
  // Multiplying one half, with wrap-around, keeps equal halves from cancelling to zero in the XOR.
  // The halves are read in the machine's byte order, so the hash should not be stored or sent
  // elsewhere.
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
