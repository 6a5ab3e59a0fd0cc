#pragma once
// What a stopped dictation's text goes through before the keyboard gets it: a batch capture's
// segment transcribed, vocabulary applied, formatted and translated as the settings ask (an
// edit capture's text is the instruction of an edit instead), and the delivery of the result
// to the keyboard's keys, `lastTranscription` and the pasteboard. Main loop only.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class ProviderFactory;
class SharedSettings;
class TethraEditMode;
class TethraKeyboardChannel;
namespace platform {
class Pasteboard;
}  // namespace platform

class TethraSegmentProcessing {
public:
  TethraSegmentProcessing(const TethraKeyboardChannel& channel, SharedSettings& settings, ProviderFactory& providers,
                          TethraEditMode& editMode, std::shared_ptr<platform::Pasteboard> pasteboard)
      : channel_(channel), settings_(settings), providers_(providers), editMode_(editMode), pasteboard_(std::move(pasteboard)) {}

  // Turns a stopped batch capture's segment into the result and delivers it; never throws. A
  // failure writes the error and keeps the segment for a later look.
  boost::asio::awaitable<void> processAudioSegment(std::optional<std::filesystem::path> url, bool editMode,
                                                   double dictationSeconds);
  // Whether the settings ask for formatting (a template, a mode, the context's formatting or memory).
  bool formattingRequested() const;
  // Vocabulary is the caller's; formatting (throws) by the formatting choices over the active
  // context, and translation (kept on failure) by the translator in use, as the settings ask.
  boost::asio::awaitable<std::string> formatAndTranslate(std::string text);
  // The result, "complete", `lastTranscription` and the pasteboard; the caller posts.
  void writeDeliveredResult(const std::string& text, bool streamed);

private:
  const TethraKeyboardChannel& channel_;
  SharedSettings& settings_;
  ProviderFactory& providers_;
  TethraEditMode& editMode_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
};

}  // namespace orvale
