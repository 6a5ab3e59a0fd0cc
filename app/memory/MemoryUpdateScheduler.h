#pragma once
// The scheduler of the AI-memory updates, as the app scene drives it: on every activation the
// scene asks it to run the updates that are due and reads one result per memory tier it
// handled. Until the memory updates themselves exist, nothing is ever due and the answer is an
// empty list; tests give the scene a scheduler of their own.

#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <vector>

namespace orvale {

class SharedSettings;

// What one tier's update did.
struct ScheduledMemoryUpdateResult {
  bool success = false;
  int recordsProcessed = 0;
  bool operator==(const ScheduledMemoryUpdateResult&) const = default;
};

// Main thread only.
class MemoryUpdateScheduler : public platform::ObservableObject {
public:
  explicit MemoryUpdateScheduler(SharedSettings* settings = nullptr) : settings_(settings) {}
  ~MemoryUpdateScheduler() override = default;

  platform::Published<bool> isUpdating{this, false};
  platform::Published<std::vector<ScheduledMemoryUpdateResult>> lastUpdateResults{this, {}};

  // Runs the updates that are due, one result per tier handled; an empty list at once while an
  // update is running. Throws nothing.
  virtual boost::asio::awaitable<std::vector<ScheduledMemoryUpdateResult>> checkAndRunScheduledUpdates();

protected:
  SharedSettings* settings() const { return settings_; }

private:
  SharedSettings* settings_;
};

}  // namespace orvale
