#pragma once
// The confirmation of a Power Mode's note-vault output action: what will be done, where (the
// vault and the note) and with what (a preview of the text). It writes nothing: Save calls
// `onConfirm`, Cancel `onCancel`, and either closes the sheet; the caller does or drops the write.

#include "core/knowledge/ObsidianVault.h"
#include "core/models/ObsidianActionConfig.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvale {

struct ObsidianActionSheet {
  ObsidianActionConfig action;
  ObsidianVault targetVault;
  std::string content;
  std::function<void()> onConfirm;
  std::function<void()> onCancel;

  static constexpr std::size_t previewCharacters = 300;
  // The preview: the first 300 characters (grapheme clusters) and how many were cut off.
  struct Preview {
    std::string text;
    std::int64_t cutCharacters = 0;
  };
  static Preview preview(const std::string& content);
  // The note the action writes, as the sheet names it (`dailyNotePath` for a daily note).
  static std::string noteText(const ObsidianActionConfig& action, const std::string& dailyNotePath);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
