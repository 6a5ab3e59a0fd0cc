#pragma once
// Storing what the context editor saved. The editor stays open after Save, so one editor can
// hand the same context over twice (two quick taps): it is added only while no stored context
// has its id, and replaces the stored one after that.

#include "core/models/ConversationContext.h"

namespace orvale {

class SharedSettings;

void storeContextById(SharedSettings& settings, const ConversationContext& context);

}  // namespace orvale
