#include "platform/ui/Haptics.h"

namespace orvale::ui {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
bool& recording() {
  static bool on = false;
  return on;
}
std::vector<HapticEvent>& sink() {
  static std::vector<HapticEvent> events;
  return events;
}
void recordEvent(HapticEvent e) {
  std::lock_guard lock(sinkMutex());
  if (recording()) sink().push_back(std::move(e));
}
}  // namespace

namespace haptics {
void impact(std::string style, double intensity) { recordEvent({"impact", std::move(style), intensity}); }
void notification(std::string type) { recordEvent({"notification", std::move(type), 1}); }
void selection() { recordEvent({"selection", "", 1}); }
void systemSound(int soundID) { recordEvent({"systemSound", std::to_string(soundID), 1}); }
}  // namespace haptics

HapticRecorder::HapticRecorder() {
  std::lock_guard lock(sinkMutex());
  recording() = true;
  sink().clear();
}

HapticRecorder::~HapticRecorder() {
  std::lock_guard lock(sinkMutex());
  recording() = false;
  sink().clear();
}

std::vector<HapticEvent> HapticRecorder::events() const {
  std::lock_guard lock(sinkMutex());
  return sink();
}

void HapticRecorder::clear() {
  std::lock_guard lock(sinkMutex());
  sink().clear();
}

}  // namespace orvale::ui
