/*
 * Converts between bytes and Base64 with libsodium, using the same padded variant both ways.
 */
#include "platform/Bytes.h"

#include <sodium.h>

namespace orvale::platform {

std::string base64Encode(const Bytes& bytes) {
  // The length counts a NUL: 3 bytes give 4 characters and a length of 5.
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating NUL
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium stops at a foreign character without failing, so leftover text
  // must be caught here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace orvale::platform
