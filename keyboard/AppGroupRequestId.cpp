/*
 * Ties a request to its answer by a random id: publish writes it under the request key, and the
 * two queries compare it with what the suite holds.
 */
#include "keyboard/AppGroupRequestId.h"

#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"

namespace orvale::keyboard {

AppGroupRequestId::AppGroupRequestId(std::string_view requestKey, std::string_view resultKey)
    : requestKey_(requestKey), resultKey_(resultKey), id_(platform::UUID::random().uuidString()) {}

void AppGroupRequestId::publish(platform::UserDefaults& suite) const {
  // The old answer goes before the new id appears, so the two never stand together.
  suite.removeObject(resultKey_);
  suite.set(id_, requestKey_);
}

bool AppGroupRequestId::isAnswered(const platform::UserDefaults& suite) const noexcept {
  try {
    return suite.stringForKey(resultKey_) == id_;
  } catch (const std::exception&) {
    return false;
  }
}

bool AppGroupRequestId::isReplaced(const platform::UserDefaults& suite) const noexcept {
  try {
    // A missing id does not count as replaced; only a different one does.
    const auto current = suite.stringForKey(requestKey_);
    return current && *current != id_;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvale::keyboard
