#pragma once
// Everything one Power Mode prompt is built from: the mode, the user's input and the context
// its run gathered (memories, retrieved document and note chunks, webhook and input-action
// results). Built per generation and never stored.

#include "core/models/PowerMode.h"
#include "core/models/Webhook.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

// One retrieved chunk of a knowledge document.
struct RAGChunkInfo {
  std::string documentName;
  std::string content;
  float similarity = 0;
  bool operator==(const RAGChunkInfo&) const = default;
};

// One retrieved chunk of a note in a note vault.
struct ObsidianChunkInfo {
  std::string noteTitle;
  std::string vaultName;
  std::string content;
  float similarity = 0;
  bool operator==(const ObsidianChunkInfo&) const = default;
};

// The content one input action gathered; `actionType` is the action type's raw value.
struct InputActionContextInfo {
  std::string actionLabel;
  std::string actionType;
  std::string content;
  bool operator==(const InputActionContextInfo&) const = default;
};

struct PowerModePromptInput {
  PowerMode powerMode;
  std::string userInput;
  std::optional<std::string> globalMemory;
  std::optional<std::string> contextMemory;
  std::optional<std::string> powerModeMemory;
  std::vector<RAGChunkInfo> ragChunks;
  std::vector<ObsidianChunkInfo> obsidianChunks;
  std::optional<std::string> selectedText;
  std::optional<std::string> selectedTextSource;
  std::optional<std::string> clipboardText;
  std::vector<WebhookContextInfo> webhookContexts;
  std::vector<InputActionContextInfo> inputActionContexts;

  bool operator==(const PowerModePromptInput&) const = default;
};

}  // namespace orvale
