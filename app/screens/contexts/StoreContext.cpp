/*
 * Hands a context to the store as an update when its identifier is already there and as an
 * addition otherwise, sparing callers the check.
 */
#include "app/screens/contexts/StoreContext.h"

#include "app/persistence/SharedSettings.h"

#include <algorithm>

namespace orvale {

void storeContextById(SharedSettings& settings, const ConversationContext& context) {
  const auto& stored = settings.contexts.get();
  const bool known = std::any_of(stored.begin(), stored.end(), [&](const ConversationContext& c) { return c.id == context.id; });
  if (known) settings.updateContext(context);
  else settings.addContext(context);
}

}  // namespace orvale
