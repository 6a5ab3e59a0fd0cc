#pragma once
// Secret text kept by a text key, out of every stored or shared copy of the settings. The
// settings store holds its storage behind this interface so a test double can stand in.

#include <optional>
#include <string>

namespace orvale {

class SecureStorageProtocol {
public:
  virtual ~SecureStorageProtocol() = default;

  // Stores `value` under `key`, replacing what was there. Throws KeychainError.
  virtual void save(const std::string& key, const std::string& value) = 0;
  // The text stored under `key`, or nothing when none is. Throws KeychainError.
  virtual std::optional<std::string> retrieve(const std::string& key) = 0;
  // Removes what is stored under `key`; nothing stored is no failure. Throws KeychainError.
  // (`delete` itself is a C++ keyword.)
  virtual void delete_(const std::string& key) = 0;
};

}  // namespace orvale
