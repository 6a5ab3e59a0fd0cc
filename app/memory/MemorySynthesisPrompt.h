#pragma once
// The two texts a memory rewrite sends to the language model: the system prompt, which says
// which memory it is, whether one exists and what to keep, and the user message, which carries
// the existing memory and the new dictations, newest first. Pure functions of their inputs.

#include "app/persistence/MemoryTier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct MemorySynthesisPrompt {
  std::optional<std::string> existingMemory;
  std::vector<std::string> messages;  // newest first
  MemoryTier tier = MemoryTier::global;
  std::int64_t limit = 2000;  // the effective limit, in characters
  // Only the context tier's pair, only the Power Mode tier's pair; inserted as stored.
  std::optional<std::string> contextName, contextDescription;
  std::optional<std::string> powerModeName, powerModeInstruction;

  std::string systemPrompt() const;
  std::string userMessage() const;
};

}  // namespace orvale
