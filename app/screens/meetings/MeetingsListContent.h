#pragma once
// The Power tab's meetings: every meeting of the history, newest first, one swipeable card
// each, opening its detail screen, deleting after a confirmation, and retrying the
// transcription of a pending or failed meeting. Each retry gets an orchestrator of its own,
// set up as the recording screen sets up its own, and held by the retry's task.

#include "core/models/MeetingRecord.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

namespace orvale {

class SharedSettings;
struct MeetingsAppServices;

struct MeetingsListContent {
  static constexpr const char* kLogCategory = "Meeting";
  static constexpr const char* kUnknownError = "An unknown error occurred";

  // "Are you sure you want to delete "<title>"? This action cannot be undone."
  static std::string deleteMessage(const std::string& title);

  // The retry of one meeting; `failed` gets the message of a retry that did not complete it.
  static boost::asio::awaitable<void> retry(MeetingsAppServices services, SharedSettings& settings, MeetingRecord meeting,
                                            std::function<void(std::optional<std::string>)> failed);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
