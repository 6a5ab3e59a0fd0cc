#pragma once
// The two cloud providers a new user can start with, and everything the API-key page shows
// or stores for each.

#include "core/models/AIProvider.h"
#include "platform/ui/Node.h"

#include <array>
#include <string>
#include <utility>

namespace orvale {

enum class FreeProviderOption { openAI, gemini };

struct FreeProviderOptionInfo {
  std::string title;  // the raw value, also the card title
  AIProvider aiProvider;
  ui::Color accent;
  ui::Gradient gradient;
  std::string assetName;
  std::string placeholder;
  std::string keyPage;    // https
  std::string linkTitle;  // "Open …"
  std::string pricingNote;
  std::string transcriptionModel;
  std::string chatModel;  // translation and Power Mode
  std::array<std::pair<std::string, std::string>, 4> steps;
};

const FreeProviderOptionInfo& info(FreeProviderOption option);
inline constexpr std::array<FreeProviderOption, 2> kFreeProviderOptions{FreeProviderOption::openAI, FreeProviderOption::gemini};

}  // namespace orvale
