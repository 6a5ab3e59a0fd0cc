/*
 * Records from a PulseAudio source and reports device changes, suspensions and lost connections.
 * Session methods that talk to the server lock the threaded main loop, connect on demand through
 * connectLocked, start a request and sleep in waitFor until a callback on the loop's thread
 * signals. startCapture picks a source and builds a Capture, which cuts the incoming data into
 * buffers of a fixed size and passes them to its handler on the loop's thread. Methods whose names
 * end in Locked expect the caller to hold the loop lock.
 */
#include "platform/audio/PulseAudioSession.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace orvale::platform {

// Holds its own copies of the strings, because the library's source info is valid only while its
// callback runs.
struct PulseAudioSession::Source {
  std::string name;
  std::string description;
  AudioPortType type = AudioPortType::unknown;
  AudioStreamFormat format;
};

namespace {

// Holds the main loop's lock for a scope, including when an exception leaves it. PulseAudio
// forbids taking this lock on the loop's own thread, so callbacks must not use it; they already
// run with the lock held.
class LoopLock {
public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

private:
  pa_threaded_mainloop* loop_;
};

// Waits, with the loop locked, until the operation is done (or cancelled by a lost connection).
void waitFor(pa_threaded_mainloop* loop, pa_operation* op) {
  // A null operation means the request could not be issued, so no callback would ever end the
  // wait. The wait below gives up the lock while it sleeps, and any callback's signal can wake it,
  // hence the loop around the state check.
  if (op == nullptr) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  pa_operation_unref(op);
}

std::string property(const pa_proplist* list, const char* key) {
  // The library returns null for a missing key, and a std::string must not be built from null.
  const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
  return value != nullptr ? value : "";
}

// The port type a source's properties describe, the first rule that matches.
AudioPortType portTypeOf(const pa_proplist* list) {
  const std::string bus = property(list, PA_PROP_DEVICE_BUS);
  const std::string api = property(list, PA_PROP_DEVICE_API);
  const std::string form = property(list, PA_PROP_DEVICE_FORM_FACTOR);
  auto any = [&](std::initializer_list<const char*> values) {
    return std::any_of(values.begin(), values.end(),
                       [&](const char* v) { return bus == v || api == v || form == v; });
  };
  if (any({"internal"})) return AudioPortType::builtInMic;
  // The order of the rules decides mixed cases: a source with bus "usb" and form factor "headset"
  // is reported as usbAudio, because this test comes before the headset one.
  if (any({"usb"})) return AudioPortType::usbAudio;
  if (any({"bluetooth", "bluez"})) return AudioPortType::bluetoothHFP;
  if (any({"headset", "headphone"})) return AudioPortType::headsetMic;
  return AudioPortType::unknown;
}

std::string errorText(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

}  // namespace

// The library's C callbacks for the session, kept in a struct that the session can name as a
// friend so that they reach its private fields. They run on the loop's thread with the lock held.
struct PulseCallbacks {
  static void contextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseAudioSession*>(userdata);
    auto state = pa_context_get_state(context);
    // connected_ is set only once connectLocked has succeeded, so a failed attempt to connect
    // posts no interruption. Clearing it here limits one lost connection to one notice.
    if (!PA_CONTEXT_IS_GOOD(state) && self->connected_) {
      self->connected_ = false;
      self->postInterruption(InterruptionNotice{InterruptionNotice::began, std::nullopt});
    }
    // Wakes connectLocked, which sleeps until the context's state changes.
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void subscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
    auto* self = static_cast<PulseAudioSession*>(userdata);
    // The event value packs what it concerns and what happened to it into separate bits, which the
    // masks take apart.
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    std::optional<unsigned> reason;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
      if (kind == PA_SUBSCRIPTION_EVENT_NEW) reason = 1;  // new device available
      else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) reason = 2;  // old device unavailable
      else reason = 8;  // route configuration change
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      reason = 8;  // the default source may have changed
    }
    if (reason) self->postRouteChange(RouteChangeNotice{reason});
  }

  static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* state = static_cast<std::pair<pa_threaded_mainloop*, std::vector<PulseAudioSession::Source>*>*>(userdata);
    // The library calls this once for each source and then a last time with eol nonzero, at the
    // end of the list or on an error. Only that last call signals the waiting thread.
    if (eol != 0 || info == nullptr) {
      pa_threaded_mainloop_signal(state->first, 0);
      return;
    }
    // A monitor source carries what an output is playing, not what a microphone hears.
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
    state->second->push_back(PulseAudioSession::Source{
        info->name != nullptr ? info->name : "", info->description != nullptr ? info->description : "",
        portTypeOf(info->proplist),
        AudioStreamFormat{static_cast<double>(info->sample_spec.rate), static_cast<int>(info->sample_spec.channels)}});
  }

  static void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* state = static_cast<std::pair<pa_threaded_mainloop*, std::string*>*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) *state->second = info->default_source_name;
    pa_threaded_mainloop_signal(state->first, 0);
  }
};

// One record stream. Its callbacks run on the main loop's thread with the loop locked, so
// taking the lock in the destructor waits for a running handler call to end.
class PulseAudioSession::Capture final : public CaptureStream {
public:
  // Must run with the loop locked, and blocks until the stream is ready or has failed. The frame
  // count is raised to at least 1 because with 0 the cutting loop in readable would never end.
  Capture(std::shared_ptr<PulseAudioSession> owner, const Source& source, std::size_t frames, CaptureHandler onBuffer,
          CaptureFailureHandler onFailure)
      : owner_(std::move(owner)),
        format_(source.format),
        frames_(std::max<std::size_t>(frames, 1)),
        onBuffer_(std::move(onBuffer)),
        onFailure_(std::move(onFailure)) {
    // Takes the source's own rate and channel count, so the format handed to the handler is the
    // one inputFormat reports for that source.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                        static_cast<std::uint8_t>(format_.channelCount)};
    stream_ = pa_stream_new(owner_->context_, "Orvale microphone", &spec, nullptr);
    if (stream_ == nullptr) throw AudioSessionError("Cannot open the microphone: " + errorText(owner_->context_));
    pa_stream_set_state_callback(stream_, &Capture::state, this);
    pa_stream_set_read_callback(stream_, &Capture::readable, this);
    pa_stream_set_suspended_callback(stream_, &Capture::suspended, this);
    pa_stream_set_event_callback(stream_, &Capture::event, this);
    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server's default; tlength, prebuf and minreq matter for
    // playback only.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // The fragment size is in bytes: 480 frames of stereo floats are 480 * 4 * 2 = 3,840. Together
    // with the adjust-latency flag it asks the server to deliver about one handler buffer at a
    // time.
    attr.fragsize = static_cast<std::uint32_t>(frames_ * sizeof(float) * static_cast<std::size_t>(format_.channelCount));
    if (pa_stream_connect_record(stream_, source.name.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      // The text is read before release(), whose own library calls could change the context's
      // error. release() is needed because the destructor does not run for a constructor that
      // throws.
      auto text = errorText(owner_->context_);
      release();
      throw AudioSessionError("Cannot open the microphone: " + text);
    }
    for (;;) {
      auto s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) {
        auto text = errorText(owner_->context_);
        release();
        throw AudioSessionError("Cannot open the microphone: " + text);
      }
      // Gives up the lock while sleeping, so the loop's thread can run state(), which signals
      // after each change.
      pa_threaded_mainloop_wait(owner_->loop_);
    }
    // From here on a bad stream state goes to the failure handler; until now it was reported by
    // the exceptions above.
    ready_ = true;
  }

  ~Capture() override {
    // The lock ends with this body, before owner_ is dropped. That matters if owner_ is the last
    // reference, since the session's destructor then stops the loop, which must not be done with
    // the lock held.
    LoopLock lock(owner_->loop_);
    release();
  }

private:
  void release() {
    if (stream_ == nullptr) return;
    // The callbacks go first, because disconnecting changes the stream's state and state() would
    // report that as a failure.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_set_event_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    *alive_ = false;
  }

  static void state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<Capture*>(userdata);
    if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !self->failed_) {
      self->failed_ = true;
      std::string text = pa_strerror(pa_context_errno(self->owner_->context_));
      // The posted function can run after this capture is gone, so it carries a copy of the
      // handler and a weak flag instead of the capture. If the flag has expired or been cleared by
      // release(), the report is dropped.
      std::weak_ptr<bool> alive = self->alive_;
      auto onFailure = self->onFailure_;
      self->owner_->postToNotifications([alive, onFailure, text] {
        auto a = alive.lock();
        if (a && *a && onFailure) onFailure(text);
      });
    }
    pa_threaded_mainloop_signal(self->owner_->loop_, 0);
  }

  static void readable(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<Capture*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      // Zero bytes means there is no fragment to take, and then pa_stream_drop must not be called.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      // A null pointer with a nonzero size is a gap in the recording: it is dropped without
      // putting silence in its place.
      if (data != nullptr) {
        const auto* f = static_cast<const float*>(data);
        self->pending_.insert(self->pending_.end(), f, f + bytes / sizeof(float));
      }
      pa_stream_drop(stream);
    }
    // Fragments from the server need not match the handler's buffer size, so what is left waits in
    // pending_. With 480 mono frames a buffer and 1,200 values pending, two buffers go out and 240
    // values stay.
    const std::size_t values = self->frames_ * static_cast<std::size_t>(self->format_.channelCount);
    std::size_t used = 0;
    while (self->pending_.size() - used >= values) {
      AudioPCMBuffer buffer{self->format_, std::span<const float>(self->pending_.data() + used, values), self->frames_};
      // The buffer's span points into pending_, so it is valid only during this call. The handler
      // runs on the loop's thread: while it works no other callback runs, and it must neither
      // destroy the capture nor call session methods that lock.
      if (self->onBuffer_) self->onBuffer_(buffer);
      used += values;
    }
    // Erased once after the loop, so the remaining values move a single time and the spans above
    // stay valid while in use.
    self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }

  static void suspended(pa_stream* stream, void* userdata) {
    auto* self = static_cast<Capture*>(userdata);
    // A suspended stream stays in the ready state, so state() would not notice this.
    if (pa_stream_is_suspended(stream) > 0)
      self->owner_->postInterruption(InterruptionNotice{InterruptionNotice::began, std::nullopt});
    else
      self->owner_->postInterruption(InterruptionNotice{InterruptionNotice::ended, InterruptionNotice::shouldResume});
  }

  static void event(pa_stream*, const char* name, pa_proplist*, void* userdata) {
    auto* self = static_cast<Capture*>(userdata);
    // The server only asks for a pause: nothing here corks the stream, so buffers may keep coming
    // until a listener reacts to the interruption.
    if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0)
      self->owner_->postInterruption(InterruptionNotice{InterruptionNotice::began, std::nullopt});
    else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0)
      self->owner_->postInterruption(InterruptionNotice{InterruptionNotice::ended, InterruptionNotice::shouldResume});
  }

  // Keeps the session, and with it the loop and context used here, alive for as long as the
  // capture exists.
  std::shared_ptr<PulseAudioSession> owner_;
  AudioStreamFormat format_;
  std::size_t frames_;
  CaptureHandler onBuffer_;
  CaptureFailureHandler onFailure_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool failed_ = false;
  // Interleaved values not yet handed over; between callbacks fewer than one full buffer.
  std::vector<float> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Starts only the loop's thread. The server is first contacted by a method that calls
// connectLocked, so a session can be created while no server is running.
PulseAudioSession::PulseAudioSession(boost::asio::any_io_executor notifications, std::optional<std::string> server)
    : AudioSession(std::move(notifications)), server_(std::move(server)), loop_(pa_threaded_mainloop_new()) {
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0)
    throw AudioSessionError("Cannot start the sound server's client loop");
}

PulseAudioSession::~PulseAudioSession() {
  {
    LoopLock lock(loop_);
    releaseContextLocked();
  }
  // Stopping waits for the loop's thread to finish, and that thread may need the lock, so the lock
  // is released first.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseAudioSession::releaseContextLocked() {
  if (context_ == nullptr) return;
  // Detached before disconnecting, as contextState would otherwise take the deliberate disconnect
  // for a lost connection and post an interruption.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseAudioSession::connectLocked() {
  // A ready connection is reused, so calling this repeatedly is cheap. A context in another state,
  // including one left behind by a failed attempt, is dropped and replaced.
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return;
  releaseContextLocked();
  connected_ = false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvale");
  if (context_ == nullptr) throw AudioSessionError("Cannot reach the sound server: out of memory");
  pa_context_set_state_callback(context_, &PulseCallbacks::contextState, this);
  auto fail = [this]() {
    const int code = pa_context_errno(context_);
    // Remembered for recordPermission, which swallows the exception and reads this flag instead.
    accessRefused_ = code == PA_ERR_ACCESS;
    // A refusal is the server's answer; any other failure means none answered: say what to do.
    throw AudioSessionError(std::string("Cannot reach the sound server: ") + pa_strerror(code) +
                            (accessRefused_ ? std::string() : std::string(". ") + kSoundServerHint));
  };
  // The flag keeps the library from launching a server of its own when none is running.
  if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) fail();
  for (;;) {
    auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) fail();
    pa_threaded_mainloop_wait(loop_);
  }
  connected_ = true;
  accessRefused_ = false;
  pa_context_set_subscribe_callback(context_, &PulseCallbacks::subscription, this);
  // The small callback exists to signal the loop; without it waitFor could sleep on after the
  // subscription is done.
  waitFor(loop_, pa_context_subscribe(
                     context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                     [](pa_context*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
                     loop_));
}

std::vector<PulseAudioSession::Source> PulseAudioSession::sourcesLocked() {
  std::vector<Source> sources;
  // The callback writes through this pair on the stack, which works because waitFor returns only
  // when the operation is no longer running.
  std::pair<pa_threaded_mainloop*, std::vector<Source>*> state{loop_, &sources};
  waitFor(loop_, pa_context_get_source_info_list(context_, &PulseCallbacks::sourceInfo, &state));
  return sources;
}

std::string PulseAudioSession::defaultSourceLocked() {
  std::string name;
  std::pair<pa_threaded_mainloop*, std::string*> state{loop_, &name};
  waitFor(loop_, pa_context_get_server_info(context_, &PulseCallbacks::serverInfo, &state));
  return name;
}

// A preferred input that has been unplugged is no longer listed, so the choice falls to the
// default source. If that is a monitor, which sourcesLocked leaves out, the first listed source is
// taken; nothing comes back only when the list is empty.
std::optional<PulseAudioSession::Source> PulseAudioSession::captureSourceLocked() {
  auto sources = sourcesLocked();
  auto named = [&](const std::string& name) -> std::optional<Source> {
    for (auto& s : sources)
      if (s.name == name) return s;
    return std::nullopt;
  };
  if (preferred_)
    if (auto s = named(preferred_->uid)) return s;
  if (auto s = named(defaultSourceLocked())) return s;
  if (!sources.empty()) return sources.front();
  return std::nullopt;
}

// Tries to connect on each call, so a refusal that has since been lifted reads as granted: a
// successful connection clears the flag.
RecordPermission PulseAudioSession::recordPermission() {
  LoopLock lock(loop_);
  try {
    connectLocked();
  } catch (const AudioSessionError&) {
    // Only a refusal reads as denied; an absent server fails later, at configuration.
  }
  return accessRefused_ ? RecordPermission::denied : RecordPermission::granted;
}

void PulseAudioSession::requestRecordPermission(std::function<void(bool)> completion) {
  bool granted = recordPermission() == RecordPermission::granted;
  // The answer is posted and not given from within this call, although the connection attempt
  // itself blocks the caller.
  postToNotifications([completion = std::move(completion), granted] { completion(granted); });
}

// The arguments have no effect here; the call connects, so an unreachable server shows up as an
// exception at this point.
void PulseAudioSession::setCategory(AudioSessionCategory, AudioSessionMode, unsigned) {
  LoopLock lock(loop_);
  connectLocked();
}

// Only remembered for preferredSampleRate(): a capture runs at its source's own rate.
void PulseAudioSession::setPreferredSampleRate(double hertz) {
  LoopLock lock(loop_);
  preferredRate_ = hertz;
}

void PulseAudioSession::setPreferredIOBufferDuration(double seconds) {
  LoopLock lock(loop_);
  preferredBuffer_ = seconds;
}

double PulseAudioSession::preferredSampleRate() const { return preferredRate_; }
double PulseAudioSession::preferredIOBufferDuration() const { return preferredBuffer_; }

// Activating throws if the server cannot be reached, and the flag then keeps its old value.
// Deactivating leaves the connection and running captures as they are.
void PulseAudioSession::setActive(bool active, unsigned) {
  LoopLock lock(loop_);
  if (active) connectLocked();
  active_ = active;
}

std::optional<std::vector<AudioPortDescription>> PulseAudioSession::availableInputs() {
  LoopLock lock(loop_);
  try {
    connectLocked();
  } catch (const AudioSessionError&) {
    // No value means the server could not be reached, whereas an empty list means it has no
    // sources other than monitors.
    return std::nullopt;
  }
  std::vector<AudioPortDescription> ports;
  for (auto& s : sourcesLocked()) ports.push_back(AudioPortDescription{s.name, s.description, s.type});
  return ports;
}

// Follows the server's default source even when a different input is preferred and would be the
// one recorded.
std::vector<AudioPortDescription> PulseAudioSession::currentRouteInputs() {
  LoopLock lock(loop_);
  try {
    connectLocked();
  } catch (const AudioSessionError&) {
    return {};
  }
  auto name = defaultSourceLocked();
  for (auto& s : sourcesLocked())
    if (s.name == name) return {AudioPortDescription{s.name, s.description, s.type}};
  return {};
}

// Takes effect when a source is next chosen, by inputFormat or startCapture; a running capture
// keeps the source it has.
void PulseAudioSession::setPreferredInput(const std::optional<AudioPortDescription>& port) {
  LoopLock lock(loop_);
  preferred_ = port;
}

std::optional<AudioPortDescription> PulseAudioSession::preferredInput() {
  LoopLock lock(loop_);
  return preferred_;
}

// Chooses the source just as startCapture does, so both agree as long as the devices and the
// preference stay the same.
AudioStreamFormat PulseAudioSession::inputFormat() {
  LoopLock lock(loop_);
  connectLocked();
  auto source = captureSourceLocked();
  if (!source) throw AudioSessionError("The sound server has no microphone");
  return source->format;
}

std::unique_ptr<CaptureStream> PulseAudioSession::startCapture(std::size_t framesPerBuffer, CaptureHandler onBuffer,
                                                               CaptureFailureHandler onFailure) {
  // The capture shares ownership of the session, so the session must itself be held by a
  // shared_ptr; otherwise shared_from_this throws.
  auto self = std::static_pointer_cast<PulseAudioSession>(shared_from_this());
  LoopLock lock(loop_);
  connectLocked();
  auto source = captureSourceLocked();
  if (!source) throw AudioSessionError("The sound server has no microphone");
  return std::make_unique<Capture>(std::move(self), *source, framesPerBuffer, std::move(onBuffer), std::move(onFailure));
}

}  // namespace orvale::platform
