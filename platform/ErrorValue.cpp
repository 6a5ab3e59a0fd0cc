/*
 * Builds an error's text on each call; the generic sentence is never stored in description.
 */
#include "platform/ErrorValue.h"

namespace orvale::platform {

std::string ErrorValue::localizedDescription() const {
  if (!description.empty()) return description;
  return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}  // namespace orvale::platform
