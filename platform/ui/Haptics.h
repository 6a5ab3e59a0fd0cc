#pragma once
// Haptic feedback: the raw feedback calls (impact, notification, selection). A desktop has no
// haptic engine, so for a person they do nothing; while a HapticRecorder lives they are
// recorded, so tests can read which feedback a screen asked for.

#include <mutex>
#include <string>
#include <vector>

namespace orvale::ui {

struct HapticEvent {
  std::string kind;   // "impact", "notification", "selection", "systemSound"
  // impact: "light", "medium", "heavy", "soft", "rigid"; notification: "success", "warning",
  // "error"; systemSound: the sound's id as decimal text ("1519", "1520")
  std::string style;
  double intensity = 1;
  bool operator==(const HapticEvent&) const = default;
};

namespace haptics {
void impact(std::string style, double intensity = 1);
void notification(std::string type);
void selection();
// The platform's system sound `soundID`, the keyboard's click feedback (1519 light, 1520 firmer).
void systemSound(int soundID);
}  // namespace haptics

// Records every feedback call made while it lives (one recorder at a time).
class HapticRecorder {
public:
  HapticRecorder();
  ~HapticRecorder();
  HapticRecorder(const HapticRecorder&) = delete;
  HapticRecorder& operator=(const HapticRecorder&) = delete;
  std::vector<HapticEvent> events() const;
  void clear();
};

}  // namespace orvale::ui
