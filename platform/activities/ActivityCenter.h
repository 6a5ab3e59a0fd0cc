#pragma once
// Live Activities, as an app starts them and the system shows them: an app requests an
// activity of an attributes type with its first content state, updates the state and ends it;
// the widget process lists the running activities of each type it draws. Every activity is one
// JSON file in the container's `activities/` folder (0600, written through a temporary file
// and a rename, so a reader never sees half a file), and every change posts
// "platform.activitykit.changed" in the container. Attributes and states travel as the JSON
// text their own types code, so a reader that declares the type differently fails to decode
// them instead of drawing the wrong thing.

#include "platform/Clock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// A request, update or end that could not be carried out; what() says why.
class ActivityError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class ActivityState { active, ended };

// How an ended activity leaves the screen: at once, or kept on the lock screen in its final state.
enum class ActivityDismissalPolicy { immediate, standard };

// One activity as its file holds it.
struct ActivityRecord {
  std::string id;              // upper-case UUID text, also the file's name
  std::string attributesType;  // the name of the attributes type, for example "MeetingRecordingAttributes"
  std::string attributes;      // JSON object text, fixed for the activity's life
  std::string contentState;    // JSON object text, the latest state sent
  ActivityState state = ActivityState::active;
  Clock::WallTime requestedAt{};
  bool operator==(const ActivityRecord&) const = default;
};

class ActivityCenter {
public:
  static constexpr std::string_view kFolderName = "activities";
  static constexpr std::string_view kChangedNotification = "platform.activitykit.changed";
  using Poster = std::function<void(const std::string& name)>;

  // Activities of the app group whose container is `container`; changes are announced through
  // `post` (the group's notification registry).
  ActivityCenter(std::filesystem::path container, Poster post, Clock& clock = Clock::system());

  const std::filesystem::path& folder() const { return folder_; }
  // Whether the user allows Live Activities (always, unless a test says otherwise).
  bool areActivitiesEnabled() const { return enabled_; }
  // For tests: the user's answer, and a refusal of every request with `reason` (none: requests
  // are carried out again).
  void setActivitiesEnabled(bool enabled) { enabled_ = enabled; }
  void refuseRequests(std::optional<std::string> reason) { refusal_ = std::move(reason); }

  // Starts an activity: its id. Throws ActivityError when the attributes or the state are not
  // JSON objects, the file cannot be written or requests are refused.
  std::string request(std::string_view attributesType, std::string_view attributes, std::string_view contentState);
  // Sends a new state. Throws ActivityError for an unknown or ended activity or a state that is
  // not a JSON object.
  void update(std::string_view id, std::string_view contentState);
  // Ends the activity with its final state; an immediate dismissal removes it at once.
  void end(std::string_view id, std::string_view finalContentState, ActivityDismissalPolicy dismissal);

  // The activities of one attributes type still on screen, oldest request first. Files that
  // cannot be read are passed over.
  std::vector<ActivityRecord> activities(std::string_view attributesType) const;
  std::optional<ActivityRecord> activity(std::string_view id) const;

private:
  std::filesystem::path fileFor(std::string_view id) const;
  void write(const ActivityRecord& record);
  void announce() const;
  std::filesystem::path folder_;
  Poster post_;
  Clock& clock_;
  bool enabled_ = true;
  std::optional<std::string> refusal_;
};

}  // namespace orvale::platform
