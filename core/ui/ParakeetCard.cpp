/*
 * Shortens a model identifier for the card's "Model" row.
 */
#include "core/ui/ParakeetCard.h"

namespace orvale {

std::string parakeetModelName(const std::string& modelId) {
  const auto slash = modelId.rfind('/');
  // "a/b/c" gives "c"; a trailing slash gives an empty name.
  return slash == std::string::npos ? modelId : modelId.substr(slash + 1);
}

}  // namespace orvale
