#pragma once
// The recordings whose transcription failed and that were kept: when each was made, how long
// it is, its mode and status, the last error and any partial text, with Retry, Use Raw and
// Delete per record and Clear All.

#include "core/models/PendingAudio.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

// What the list reaches beyond the store; an environment object, or the process's.
struct PendingAudioServices {
  // Puts a text on the general pasteboard.
  std::function<void(const std::string& text)> pasteboard;
  // Runs the steps after recording on a kept record (its status is already `processing`);
  // the process's orchestrator retries in the standard services. None: Retry says it cannot
  // run here.
  std::function<boost::asio::awaitable<void>(platform::UUID id)> retry;

  static std::shared_ptr<PendingAudioServices> standard();
  static std::shared_ptr<PendingAudioServices> of(ui::Context& ctx);
};

struct PendingAudioListView {
  static constexpr std::size_t kExcerptCharacters = 100;

  ui::Node body(ui::Context& ctx) const;

  // Whole seconds, cut towards zero: "45s", "1m 0s", "2m 5s".
  static std::string formatDuration(double seconds);
  // The first 100 characters as the user sees them, and "..." when there were more.
  static std::string excerpt(const std::string& transcript);
  // The queue newest first; equal dates keep their queue order.
  static std::vector<PendingAudio> newestFirst(std::vector<PendingAudio> queue);
  // The record's partial transcript, when it holds a non-empty one.
  static std::optional<std::string> partialTranscript(const PendingAudio& audio);
};

}  // namespace orvale
