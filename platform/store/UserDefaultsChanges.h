#pragma once
// Whether a defaults suite's file may have changed since last asked: a write through any
// handle on it, of this process or of another. It keeps a connection of its own on the file
// and asks for the file's data version, which moves with every commit of another connection
// and reads no value, so a cache of what the suite holds can ask on every use.

#include "platform/store/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvale::platform {

class UserDefaultsChanges {
public:
  // Opens its connection on the suite's file, which must exist. Throws UserDefaultsError.
  explicit UserDefaultsChanges(const std::filesystem::path& file);
  ~UserDefaultsChanges();
  UserDefaultsChanges(const UserDefaultsChanges&) = delete;
  UserDefaultsChanges& operator=(const UserDefaultsChanges&) = delete;

  // Differs from an earlier answer whenever a write was committed in between. Throws
  // UserDefaultsError.
  std::int64_t version() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
