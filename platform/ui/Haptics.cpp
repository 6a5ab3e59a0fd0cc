/*
 * Turns each feedback call into a HapticEvent and keeps it only while recording is switched on.
 * The calls and the recorder share one process-wide Recording behind its mutex, so a recorder
 * holds no state itself: its constructor opens the recording, its destructor closes and empties
 * it.
 */
#include "platform/ui/Haptics.h"

#include "platform/Mutex.h"

namespace orvale::ui {

namespace {
// What a recorder hears. Made on first use: a haptic may be played from any static constructor.
struct Recording {
  platform::Mutex mutex;
  bool on ORVALE_GUARDED_BY(mutex) = false;
  std::vector<HapticEvent> events ORVALE_GUARDED_BY(mutex);
};
Recording& recording() {
  static Recording r;
  return r;
}
void recordEvent(HapticEvent e) {
  auto& r = recording();
  platform::MutexLock lock(r.mutex);
  // The flag is read under the lock that guards the push, so no event can slip in after a
  // recorder's destructor has cleared the list.
  if (r.on) r.events.push_back(std::move(e));
}
}  // namespace

namespace haptics {
void impact(std::string style, double intensity) { recordEvent({"impact", std::move(style), intensity}); }
void notification(std::string type) { recordEvent({"notification", std::move(type), 1}); }
void selection() { recordEvent({"selection", "", 1}); }
void systemSound(int soundID) { recordEvent({"systemSound", std::to_string(soundID), 1}); }
}  // namespace haptics

HapticRecorder::HapticRecorder() {
  auto& r = recording();
  platform::MutexLock lock(r.mutex);
  r.on = true;
  r.events.clear();
}

HapticRecorder::~HapticRecorder() {
  auto& r = recording();
  platform::MutexLock lock(r.mutex);
  r.on = false;
  r.events.clear();
}

std::vector<HapticEvent> HapticRecorder::events() const {
  auto& r = recording();
  platform::MutexLock lock(r.mutex);
  // The copy is made before the lock is released, so the caller's list stays unchanged by later
  // calls.
  return r.events;
}

void HapticRecorder::clear() {
  auto& r = recording();
  platform::MutexLock lock(r.mutex);
  r.events.clear();
}

}  // namespace orvale::ui
