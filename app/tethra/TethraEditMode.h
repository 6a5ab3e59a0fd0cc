#pragma once
// Edits by voice: the spoken instruction and the keyboard's `tethraEditOriginalText` go to
// the language model the formatting choices name, and each edit is recorded, linked to the
// history record whose text it edited. Main loop only.

#include "platform/Clock.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class DictationRecordStore;
class ProviderFactory;
class RemoteConfigManager;
class SharedSettings;
class TethraKeyboardChannel;

class TethraEditMode {
public:
  // The editor's system prompt.
  static constexpr std::string_view kEditorPrompt =
      "You are a text editor. Modify the provided text according to the user's instructions.\n"
      "Return ONLY the modified text, nothing else.\n"
      "Preserve the original language unless translation is requested.";
  static constexpr platform::Clock::Duration kEditParentWindow = std::chrono::hours(24);
  static constexpr std::size_t kEditParentCandidates = 50;

  TethraEditMode(const TethraKeyboardChannel& channel, SharedSettings& settings, ProviderFactory& providers,
                 DictationRecordStore& records, RemoteConfigManager& catalogue)
      : channel_(channel), settings_(settings), providers_(providers), records_(records), catalogue_(catalogue) {}

  // The edited text for a spoken instruction, saved to the history (with the capture's
  // `dictationSeconds`) before it returns. Throws TethraError::recordingFailed without an
  // original text or a language model, or the service's error.
  boost::asio::awaitable<std::string> applyEdit(std::string instruction, double dictationSeconds);
  // The newest record of the last day among the recent ones whose text is `originalText`.
  std::optional<platform::UUID> findParentEntryId(const std::string& originalText) const;

private:
  void saveEditToHistory(const std::string& originalText, const std::string& instruction, const std::string& result,
                         double dictationSeconds);

  const TethraKeyboardChannel& channel_;
  SharedSettings& settings_;
  ProviderFactory& providers_;
  DictationRecordStore& records_;
  RemoteConfigManager& catalogue_;
};

}  // namespace orvale
