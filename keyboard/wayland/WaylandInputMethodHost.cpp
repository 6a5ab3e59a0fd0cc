#include "keyboard/wayland/WaylandInputMethodHost.h"

#include "keyboard/ibus/IBusFieldKind.h"
#include "keyboard/ibus/IBusKeyHops.h"
#include "keyboard/ibus/IBusKeyOrder.h"

#include "input-method-unstable-v2-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include "platform/text/Text.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cairo.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orvale::keyboard {

static_assert(IBusKeys::backSpace == XKB_KEY_BackSpace && IBusKeys::returnKey == XKB_KEY_Return &&
              IBusKeys::left == XKB_KEY_Left && IBusKeys::right == XKB_KEY_Right && IBusKeys::escape == XKB_KEY_Escape);

namespace {

// IBus's modifier bits, in which the dictation shortcut is written (IBusHotKey).
constexpr unsigned kShiftBit = 1u << 0, kControlBit = 1u << 2, kMod1Bit = 1u << 3, kSuperBit = 1u << 26;
constexpr unsigned kShortcutBits = kControlBit | kMod1Bit | kSuperBit;

// text-input-v3's content hints and purposes.
namespace TextInput {
constexpr unsigned completion = 0x1, spellcheck = 0x2, autoCapitalization = 0x4, lowercase = 0x8, uppercase = 0x10,
                   titlecase = 0x20, hiddenText = 0x40, sensitiveData = 0x80;
constexpr unsigned purposePin = 9, purposeTerminal = 13;
}  // namespace TextInput

// IBus's input hints that have a text-input-v3 twin.
namespace IBusHints {
constexpr unsigned spellcheck = 1u << 0, wordCompletion = 1u << 2, lowercase = 1u << 3, uppercaseChars = 1u << 4,
                   uppercaseWords = 1u << 5, uppercaseSentences = 1u << 6;
}  // namespace IBusHints

bool isModifierKeysym(xkb_keysym_t k) {
  return (k >= XKB_KEY_Shift_L && k <= XKB_KEY_Hyper_R) || k == XKB_KEY_ISO_Level3_Shift || k == XKB_KEY_Mode_switch ||
         k == XKB_KEY_Num_Lock || k == XKB_KEY_ISO_Level5_Shift;
}

std::size_t scalarsIn(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The bytes of the last `scalars` Unicode scalars of `s` (the compositor deletes in bytes).
std::size_t bytesOfLastScalars(std::string_view s, std::size_t scalars) {
  std::size_t i = s.size();
  for (; scalars > 0 && i > 0; --scalars) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  }
  return s.size() - i + scalars;  // past the known text: one byte each
}

std::uint32_t nowMs() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WaylandContentType WaylandContentType::of(unsigned hint, unsigned purpose) {
  WaylandContentType t;
  // text-input-v3 numbers its purposes as IBus does up to the PIN; it has date and time where
  // IBus has none (free form) and a terminal after them.
  if (purpose <= TextInput::purposePin) t.purpose = purpose;
  else if (purpose == TextInput::purposeTerminal) t.purpose = IBusFieldKind::terminal;
  if (hint & TextInput::spellcheck) t.hints |= IBusHints::spellcheck;
  if (hint & TextInput::completion) t.hints |= IBusHints::wordCompletion;
  if (hint & TextInput::lowercase) t.hints |= IBusHints::lowercase;
  if (hint & TextInput::uppercase) t.hints |= IBusHints::uppercaseChars;
  if (hint & TextInput::titlecase) t.hints |= IBusHints::uppercaseWords;
  if (hint & TextInput::autoCapitalization) t.hints |= IBusHints::uppercaseSentences;
  // A hidden or sensitive field is private: nothing of it is read, learnt or dictated.
  if (hint & (TextInput::hiddenText | TextInput::sensitiveData)) t.hints |= IBusFieldKind::kPrivateHint;
  return t;
}

struct WaylandInputMethodHost::Impl : std::enable_shared_from_this<Impl> {
  Options options;
  std::shared_ptr<IBusEngineEvents> events;
  boost::asio::any_io_executor keyboard;
  bool stopped = false;       // stop() was called: nothing more is done
  bool disconnected = false;  // the compositor went away; connecting again is tried

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwp_input_method_manager_v2* manager = nullptr;
  zwp_virtual_keyboard_manager_v1* virtualManager = nullptr;
  zwp_input_method_v2* inputMethod = nullptr;
  zwp_input_method_keyboard_grab_v2* grab = nullptr;
  zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
  bool unavailable = false;

  // The socket's reader: a thread that reads what the compositor sends into libwayland's queue
  // as it comes (through a queue of its own that stays empty, so it may always read), and wakes
  // the keyboard's loop, which dispatches it.
  std::thread reader;
  wl_event_queue* readerQueue = nullptr;
  int wakeFd = -1, stopFd = -1;
  std::atomic<bool> readFailed{false};
  std::optional<boost::asio::posix::stream_descriptor> wake;
  std::optional<boost::asio::steady_timer> retryTimer;
  std::chrono::steady_clock::time_point giveUpAt;

  // The keymap of the grabbed keyboard's keys, and the one the keyboard's own keys (BackSpace,
  // Return, the arrows) use when that one lacks them. The virtual keyboard has one at a time.
  xkb_context* xkb = nullptr;
  xkb_keymap* grabKeymap = nullptr;
  xkb_state* grabState = nullptr;
  std::string grabKeymapText;
  xkb_keymap* ownKeymap = nullptr;
  std::string ownKeymapText;
  enum class VirtualKeymap { none, grab, own } virtualKeymap = VirtualKeymap::none;
  // The grab's modifiers as the compositor last told them (the keys read with them), and as the
  // virtual keyboard last told the app: those follow in their turn while keys wait.
  std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
  std::uint32_t sentDepressed = 0, sentLatched = 0, sentLocked = 0, sentGroup = 0;
  std::set<std::uint32_t> forwardedDown;  // keys pressed through the virtual keyboard

  // The keys in the order pressed: each is decided as its event comes, joins the order on the
  // keyboard's loop after what the compositor told before it, and goes in its turn (a key typed
  // after one passed to the field waits until the field showed that one).
  std::optional<IBusKeyOrder> order;

  // A key the keyboard took repeats while held, as the compositor's repeat says (an app repeats
  // the keys it gets itself).
  std::int32_t repeatRate = 25, repeatDelay = 600;  // per second, ms
  std::optional<boost::asio::steady_timer> repeatTimer;
  std::uint32_t repeatKey = 0;
  std::optional<IBusKeyPress> repeatPress;

  // What the compositor told since its last done.
  struct Pending {
    bool activate = false, deactivate = false;
    std::optional<std::string> text;
    std::uint32_t cursor = 0, anchor = 0;
    std::optional<WaylandContentType> contentType;
  } pending;
  std::uint32_t doneCount = 0;

  // The field that has focus: an input context of its own each time the compositor activates.
  bool active = false;
  bool deactivating = false;  // deactivated, its end not told yet
  std::uint64_t id = 0;
  std::uint64_t nextId = 1;
  std::vector<std::uint64_t> issued;
  bool isPrivate = false;
  bool hasText = false;
  std::string text;  // its surrounding text as last told, with this keyboard's edits applied since
  std::size_t cursor = 0;  // in bytes
  std::uint64_t applied = 0;
  // The field's last text: text selected, or the cursor at its start (the keys that act on a
  // selection, and BackSpace there, are the field's own). The keyboard's own edits end both.
  bool selection = false;
  bool atStart = false;
  // A key went to the field since the keyboard's last commit: it may have selected text the
  // field does not report (GTK 3 reports none), so BackSpace is the field's until the keyboard
  // types again.
  bool keyUnseen = false;
  IBusHotKey hotKey;

  // Of a burst of surrounding texts the keyboard is told the newest, once.
  struct Told {
    std::uint64_t field;
    std::string text;
    std::size_t scalars;
    std::size_t bytes;  // the cursor
    std::uint64_t applied;
    bool own;  // this text or one before it in the burst is the field's own, not an answer to a commit
  };
  std::optional<Told> newestText;

  // The field's text after each of the keyboard's commits of the protocol not yet answered, the
  // oldest first, beginning with the text before them: a field may answer a commit with the
  // text it held before it (Chromium answers each one a step behind), which is no change of its
  // own, and the text that matches the newest is the field caught up.
  struct Known {
    std::string text;
    std::size_t cursor;
  };
  std::deque<Known> sent;
  // A field that answers its one outstanding commit with the text it held before it (Chromium
  // does, and leaves the deletions of surrounding text it is sent) has its texts left unread:
  // the keyboard then knows what it committed, and deletes with BackSpace keys.
  int answersBehind = 0, answersCaughtUp = 0;
  bool answersLate = false;

  // The popup surface the predictions are shown in, made when the first are shown.
  wl_surface* popupSurface = nullptr;
  zwp_input_popup_surface_v2* popup = nullptr;
  std::vector<std::string> popupWords;

  // Edits of one key go out together, in one turn of the loop.
  struct Queued {
    std::uint64_t context;
    IBusEdit edit;
  };
  std::vector<Queued> queued;
  bool flushPosted = false;

  template <class F>
  void toKeyboard(F f) {
    boost::asio::post(keyboard, [events = events, f = std::move(f)]() mutable { f(*events); });
  }
  // A key joins the order on the keyboard's loop, after what was told the keyboard before it.
  // `go` runs on the loop, never inside the socket's dispatch.
  void arrive(IBusKeyOrder::Kind kind, std::string text, IBusKeyOrder::Go go) {
    boost::asio::post(keyboard, [weak = weak_from_this(), kind, text = std::move(text), go = std::move(go)]() mutable {
      auto self = weak.lock();
      if (!self || self->stopped || !self->display) return;
      self->order->key(kind, std::move(text), std::move(go));
    });
  }
  // The order hears of the field on the loop, after the keyboard did.
  template <class F>
  void toOrder(F f) {
    boost::asio::post(keyboard, [weak = weak_from_this(), f = std::move(f)]() mutable {
      if (auto self = weak.lock(); self && !self->stopped) f(*self->order);
    });
  }
  // Whether the active field's texts are read: the order waits only on a field that tells.
  bool fieldTells() const { return active && hasText && !answersLate && !isPrivate; }
  void orderHearsWhetherFieldTells() {
    toOrder([tells = fieldTells()](IBusKeyOrder& o) { o.fieldTells(tells); });
  }
  void tell(WaylandConnection what, const std::string& line) {
    if (options.told) options.told(what, line);
  }
  std::string socketName() const {
    if (!options.display.empty()) return options.display;
    const char* env = std::getenv("WAYLAND_DISPLAY");
    return env ? env : "";
  }

  ~Impl() { close(); }

  void connect();
  void close();
  void startReader();
  void stopReader();
  void waitWake();
  void woke();
  void lost();
  void tryAgain();
  void flush() {
    if (display) wl_display_flush(display);
  }
  // What the keys of one turn of the loop sent (edits, keys, modifiers, in the order pressed)
  // leaves in one write after the last of them.
  bool wireFlushPosted = false;
  void flushSoon() {
    if (wireFlushPosted) return;
    wireFlushPosted = true;
    boost::asio::post(keyboard, [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->wireFlushPosted) {
        self->wireFlushPosted = false;
        self->flush();
      }
    });
  }

  void done();
  void tellNewestText();
  void grabKeyboard();
  void releaseGrab();
  void keymap(std::uint32_t format, int fd, std::uint32_t size);
  void key(std::uint32_t time, std::uint32_t key, std::uint32_t state);
  void modifiers(std::uint32_t d, std::uint32_t l, std::uint32_t k, std::uint32_t g);
  void forwardGrabKey(std::uint32_t time, std::uint32_t key);
  void forwardOwnKey(unsigned keysym);
  bool useVirtualKeymap(VirtualKeymap which);
  // The edits queued go to the compositor; `atOnce` writes them now, else with the turn's keys.
  void flushEdits(bool atOnce = true);
  void showPopup(const std::vector<std::string>& words);
  void startRepeat(std::uint32_t key, const IBusKeyPress& press);
  void repeatAfter(std::int32_t ms);
  void cancelRepeat() {
    repeatPress.reset();
    if (repeatTimer) repeatTimer->cancel();
  }
};

namespace {

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
      auto* impl = static_cast<WaylandInputMethodHost::Impl*>(data);
      const std::string_view i = interface;
      if (i == wl_seat_interface.name && !impl->seat)
        impl->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      else if (i == wl_compositor_interface.name && !impl->compositor)
        impl->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
      else if (i == wl_shm_interface.name && !impl->shm)
        impl->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      else if (i == zwp_input_method_manager_v2_interface.name)
        impl->manager = static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1));
      else if (i == zwp_virtual_keyboard_manager_v1_interface.name)
        impl->virtualManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const zwp_input_method_v2_listener inputMethodListener = {
    [](void* data, zwp_input_method_v2*) {
      auto* impl = static_cast<WaylandInputMethodHost::Impl*>(data);
      // A new activation starts from a clean state.
      impl->pending = {};
      impl->pending.activate = true;
    },
    [](void* data, zwp_input_method_v2*) {
      auto* impl = static_cast<WaylandInputMethodHost::Impl*>(data);
      impl->pending = {};
      impl->pending.deactivate = true;
    },
    [](void* data, zwp_input_method_v2*, const char* text, std::uint32_t cursor, std::uint32_t anchor) {
      auto* impl = static_cast<WaylandInputMethodHost::Impl*>(data);
      impl->pending.text = text ? text : "";
      impl->pending.cursor = cursor;
      impl->pending.anchor = anchor;
    },
    [](void*, zwp_input_method_v2*, std::uint32_t) {},
    [](void* data, zwp_input_method_v2*, std::uint32_t hint, std::uint32_t purpose) {
      static_cast<WaylandInputMethodHost::Impl*>(data)->pending.contentType = WaylandContentType::of(hint, purpose);
    },
    [](void* data, zwp_input_method_v2*) { static_cast<WaylandInputMethodHost::Impl*>(data)->done(); },
    [](void* data, zwp_input_method_v2*) { static_cast<WaylandInputMethodHost::Impl*>(data)->unavailable = true; },
};

const zwp_input_method_keyboard_grab_v2_listener grabListener = {
    [](void* data, zwp_input_method_keyboard_grab_v2*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      static_cast<WaylandInputMethodHost::Impl*>(data)->keymap(format, fd, size);
    },
    [](void* data, zwp_input_method_keyboard_grab_v2*, std::uint32_t, std::uint32_t time, std::uint32_t key,
       std::uint32_t state) { static_cast<WaylandInputMethodHost::Impl*>(data)->key(time, key, state); },
    [](void* data, zwp_input_method_keyboard_grab_v2*, std::uint32_t, std::uint32_t d, std::uint32_t l, std::uint32_t k,
       std::uint32_t g) { static_cast<WaylandInputMethodHost::Impl*>(data)->modifiers(d, l, k, g); },
    [](void* data, zwp_input_method_keyboard_grab_v2*, std::int32_t rate, std::int32_t delay) {
      auto* impl = static_cast<WaylandInputMethodHost::Impl*>(data);
      impl->repeatRate = rate;
      impl->repeatDelay = delay;
    },
};

// Where the compositor puts the popup is its business.
const zwp_input_popup_surface_v2_listener popupListener = {
    [](void*, zwp_input_popup_surface_v2*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
};

// A drawn popup's buffer goes once the compositor is done with it.
const wl_buffer_listener popupBufferListener = {
    [](void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); },
};

// A keymap as the protocol hands it over: a sealed-off file of its text.
int keymapFile(const std::string& text) {
  const int fd = memfd_create("orvale-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const char* at = text.c_str();
  std::size_t left = text.size() + 1;
  while (left > 0) {
    const auto n = ::write(fd, at, left);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

void WaylandInputMethodHost::Impl::connect() {
  const char* env = std::getenv("WAYLAND_DISPLAY");
  const std::string name = !options.display.empty() ? options.display : env ? env : "";
  // Checked here, as the library would otherwise guess a socket or print its own complaint.
  if (name.empty())
    throw WaylandUnavailable(
        "this is no Wayland session (WAYLAND_DISPLAY is not set): under X11 the keyboard types into other apps "
        "with --ibus");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (name.front() != '/' && (!runtime || !*runtime))
    throw WaylandUnavailable("XDG_RUNTIME_DIR is not set, so the compositor's socket " + name + " cannot be found");
  display = wl_display_connect(name.c_str());
  if (!display)
    throw WaylandUnavailable("no Wayland compositor answers at " + name + ": " + std::strerror(errno));
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, this);
  if (wl_display_roundtrip(display) < 0) throw WaylandUnavailable("the Wayland compositor closed the connection");
  if (!manager)
    throw WaylandUnavailable(
        "this Wayland compositor offers no input method of the kind sway and the other wlroots compositors do "
        "(zwp_input_method_manager_v2): under GNOME and KDE, and for apps started with GTK_IM_MODULE=ibus, run "
        "orvale-keyboard --ibus");
  if (!seat) throw WaylandUnavailable("this Wayland compositor has no seat (no keyboard) to type with");
  if (!virtualManager)
    throw WaylandUnavailable(
        "this Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1), so the keys the keyboard "
        "does not take could not reach the app");
  xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!xkb) throw WaylandUnavailable("xkbcommon cannot start (its keyboard descriptions are missing)");
  inputMethod = zwp_input_method_manager_v2_get_input_method(manager, seat);
  zwp_input_method_v2_add_listener(inputMethod, &inputMethodListener, this);
  virtualKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(virtualManager, seat);
  if (wl_display_roundtrip(display) < 0) throw WaylandUnavailable("the Wayland compositor closed the connection");
  if (unavailable)
    throw WaylandUnavailable("another input method already serves this Wayland seat: end it first");
  repeatTimer.emplace(keyboard);
  startReader();
}

void WaylandInputMethodHost::Impl::close() {
  cancelRepeat();
  repeatTimer.reset();
  stopReader();
  if (display) {
    releaseGrab();
    if (popup) zwp_input_popup_surface_v2_destroy(popup);
    if (popupSurface) wl_surface_destroy(popupSurface);
    if (virtualKeyboard) zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
    if (inputMethod) zwp_input_method_v2_destroy(inputMethod);
    if (manager) zwp_input_method_manager_v2_destroy(manager);
    if (virtualManager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(virtualManager));
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (readerQueue) wl_event_queue_destroy(readerQueue);
    wl_display_flush(display);
    wl_display_disconnect(display);
    display = nullptr;
  }
  popup = nullptr;
  popupSurface = nullptr;
  popupWords.clear();
  virtualKeyboard = nullptr;
  inputMethod = nullptr;
  manager = nullptr;
  virtualManager = nullptr;
  shm = nullptr;
  compositor = nullptr;
  seat = nullptr;
  registry = nullptr;
  readerQueue = nullptr;
  grab = nullptr;
  unavailable = false;
  if (grabState) xkb_state_unref(grabState);
  if (grabKeymap) xkb_keymap_unref(grabKeymap);
  if (ownKeymap) xkb_keymap_unref(ownKeymap);
  if (xkb) xkb_context_unref(xkb);
  grabState = nullptr;
  grabKeymap = ownKeymap = nullptr;
  grabKeymapText.clear();
  ownKeymapText.clear();
  virtualKeymap = VirtualKeymap::none;
  sentDepressed = sentLatched = sentLocked = sentGroup = 0;
  forwardedDown.clear();
  xkb = nullptr;
}

void WaylandInputMethodHost::Impl::startReader() {
  readerQueue = wl_display_create_queue(display);
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!readerQueue || wakeFd < 0 || stopFd < 0) throw WaylandUnavailable("the keyboard cannot watch the compositor's socket");
  wake.emplace(keyboard, wakeFd);
  readFailed = false;
  reader = std::thread([display = display, queue = readerQueue, wakeFd = wakeFd, stopFd = stopFd, failed = &readFailed] {
    const int fd = wl_display_get_fd(display);
    auto wakeLoop = [wakeFd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    };
    while (true) {
      // The queue of its own never holds an event, so the read is always this thread's to make.
      if (wl_display_prepare_read_queue(display, queue) != 0) {
        wl_display_dispatch_queue_pending(display, queue);
        continue;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) {
        wl_display_cancel_read(display);
        continue;
      }
      if (n < 0 || fds[1].revents != 0) {
        wl_display_cancel_read(display);
        return;
      }
      if (wl_display_read_events(display) < 0) {
        *failed = true;
        wakeLoop();
        return;
      }
      wakeLoop();
    }
  });
  waitWake();
  // Events read along with the roundtrips wait in the queue already.
  boost::asio::post(keyboard, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->display && !self->stopped) self->woke();
  });
}

void WaylandInputMethodHost::Impl::stopReader() {
  if (reader.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stopFd, &one, sizeof one);
    reader.join();
  }
  if (wake) {
    boost::system::error_code ignored;
    wake->cancel(ignored);
    wake.reset();  // closes wakeFd
    wakeFd = -1;
  }
  if (wakeFd >= 0) ::close(wakeFd);
  if (stopFd >= 0) ::close(stopFd);
  wakeFd = stopFd = -1;
}

void WaylandInputMethodHost::Impl::waitWake() {
  wake->async_wait(boost::asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || self->stopped || !self->wake) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(self->wakeFd, &count, sizeof count);
    self->woke();
    if (self->wake && self->display) self->waitWake();
  });
}

void WaylandInputMethodHost::Impl::woke() {
  if (!display) return;
  if (wl_display_dispatch_pending(display) < 0 || readFailed) return lost();
  flush();
}

void WaylandInputMethodHost::Impl::lost() {
  if (stopped || disconnected) return;
  disconnected = true;
  order->drop();
  for (const auto i : issued) toKeyboard([i](IBusEngineEvents& ev) { ev.contextGone(i); });
  issued.clear();
  active = false;
  deactivating = false;
  hasText = false;
  pending = {};
  newestText.reset();
  sent.clear();
  toKeyboard([](IBusEngineEvents& ev) { ev.connectionChanged(false); });
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.comeBackWithin).count();
  tell(WaylandConnection::lost, "the Wayland compositor at " + socketName() +
                                    " went away; the keyboard connects again when one answers there within " +
                                    std::to_string(seconds) + " s");
  // The reader ended with the connection; everything made on it goes with it.
  close();
  giveUpAt = std::chrono::steady_clock::now() + options.comeBackWithin;
  retryTimer.emplace(keyboard);
  tryAgain();
}

void WaylandInputMethodHost::Impl::tryAgain() {
  retryTimer->expires_after(std::chrono::milliseconds(200));
  retryTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || self->stopped) return;
    try {
      self->connect();
    } catch (const WaylandUnavailable& e) {
      self->close();
      // Another keyboard took the seat (the compositor started its own): that one serves.
      const bool taken = std::string_view(e.what()).find("another input method") != std::string_view::npos;
      if (taken || std::chrono::steady_clock::now() >= self->giveUpAt) {
        self->tell(WaylandConnection::gaveUp, taken ? std::string(e.what())
                                                    : "no Wayland compositor answered at " + self->socketName() +
                                                          " again: the keyboard ends");
        return;
      }
      return self->tryAgain();
    }
    self->disconnected = false;
    self->toKeyboard([](IBusEngineEvents& ev) { ev.connectionChanged(true); });
    self->tell(WaylandConnection::back, "the Wayland compositor at " + self->socketName() +
                                            " answers again: the keyboard types into its apps");
  });
}

void WaylandInputMethodHost::Impl::done() {
  ++doneCount;
  Pending p = std::move(pending);
  pending = {};
  if (p.deactivate && active) {
    active = false;
    // The field's end is told once the loop has turned with no field active again: sway
    // deactivates and activates the same field when another keyboard of the seat starts typing
    // (a virtual one such as wtype's), and the keys it sends at once go to the grab held then.
    // That field goes on as it was, its edits and a dictation's result still its own.
    deactivating = true;
    boost::asio::post(keyboard, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || !self->deactivating) return;
      self->deactivating = false;
      self->releaseGrab();
      self->flush();
      const auto gone = self->id;
      self->toKeyboard([gone](IBusEngineEvents& ev) { ev.focusOut(gone); });
      self->orderHearsWhetherFieldTells();
      self->toOrder([](IBusKeyOrder& o) { o.fieldChanged(); });
    });
  }
  if (p.activate && deactivating) {
    deactivating = false;
    active = true;
    const auto type = p.contentType.value_or(WaylandContentType{});
    isPrivate = IBusFieldKind::of(type.purpose, type.hints).isPrivate;
    const auto field = id;
    toKeyboard([field, type](IBusEngineEvents& ev) { ev.contentType(field, type.purpose, type.hints); });
    orderHearsWhetherFieldTells();
    grabKeyboard();
  } else if (p.activate) {
    if (active) {
      const auto previous = id;
      toKeyboard([previous](IBusEngineEvents& ev) { ev.focusOut(previous); });
    }
    active = true;
    id = nextId++;
    issued.push_back(id);
    applied = 0;
    const auto type = p.contentType.value_or(WaylandContentType{});
    isPrivate = IBusFieldKind::of(type.purpose, type.hints).isPrivate;
    hasText = p.text.has_value() && !isPrivate;
    text.clear();
    cursor = 0;
    selection = atStart = keyUnseen = false;
    sent.clear();
    answersBehind = answersCaughtUp = 0;
    answersLate = false;
    popupWords.clear();
    const auto field = id;
    const bool surrounding = hasText;
    // The compositor names no app: the page shows none.
    toKeyboard([field, surrounding, type](IBusEngineEvents& ev) {
      ev.capabilities(field, surrounding);
      ev.contentType(field, type.purpose, type.hints);
      ev.focusIn(field, "");
    });
    orderHearsWhetherFieldTells();
    toOrder([](IBusKeyOrder& o) { o.fieldChanged(); });
    grabKeyboard();
  } else if (active && p.contentType) {
    const auto type = *p.contentType;
    isPrivate = IBusFieldKind::of(type.purpose, type.hints).isPrivate;
    const auto field = id;
    toKeyboard([field, type](IBusEngineEvents& ev) { ev.contentType(field, type.purpose, type.hints); });
    orderHearsWhetherFieldTells();
  }
  if (active && p.text && !isPrivate && !answersLate) {  // a password's text is never read
    if (!hasText) {
      hasText = true;
      const auto field = id;
      toKeyboard([field](IBusEngineEvents& ev) { ev.capabilities(field, true); });
      orderHearsWhetherFieldTells();
    }
    const std::size_t at = std::min<std::size_t>(p.cursor, p.text->size());
    bool own = true;  // no answer to the keyboard's commits
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].text != *p.text || sent[i].cursor != at) continue;
      // Counted where one commit was outstanding: the field answered it with its text before
      // it, or with the text it made.
      if (sent.size() == 2) ++(i == 0 ? answersBehind : answersCaughtUp);
      if (answersBehind >= 3 && answersCaughtUp * 2 < answersBehind) {
        answersLate = true;
        hasText = false;
        sent.clear();
        const auto field = id;
        toKeyboard([field](IBusEngineEvents& ev) { ev.capabilities(field, false); });
        orderHearsWhetherFieldTells();
        return;
      }
      if (i + 1 < sent.size()) {
        // The field has not caught up with the keyboard's later commits yet; it answered the
        // commit after this text.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return;
      }
      sent.clear();
      own = false;
      break;
    }
    if (!sent.empty()) sent.clear();  // the field's own change
    selection = p.anchor != p.cursor;
    atStart = at == 0 && !selection;
    text = std::move(*p.text);
    cursor = at;
    const bool posted = newestText.has_value();
    own = own || (posted && newestText->own);
    newestText = Told{id, text, scalarsIn(std::string_view(text).substr(0, cursor)), cursor, applied, own};
    if (!posted)
      boost::asio::post(keyboard, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tellNewestText();
      });
  }
}

void WaylandInputMethodHost::Impl::tellNewestText() {
  if (!newestText) return;
  auto t = std::move(*newestText);
  newestText.reset();
  // The order waits on what the field shows once the keyboard knows it.
  std::string before = order->probing() ? t.text.substr(0, t.bytes) : std::string();
  const auto verdict = events->surroundingText(t.field, std::move(t.text), t.scalars, t.applied);
  if (active && t.field == id) order->fieldText(before, verdict, t.own);
}

void WaylandInputMethodHost::Impl::grabKeyboard() {
  if (grab) return;
  grab = zwp_input_method_v2_grab_keyboard(inputMethod);
  zwp_input_method_keyboard_grab_v2_add_listener(grab, &grabListener, this);
}

void WaylandInputMethodHost::Impl::releaseGrab() {
  cancelRepeat();
  if (!grab) return;
  // A key still held was pressed through the virtual keyboard: it is let go there too.
  for (const auto k : forwardedDown) zwp_virtual_keyboard_v1_key(virtualKeyboard, nowMs(), k, WL_KEYBOARD_KEY_STATE_RELEASED);
  forwardedDown.clear();
  zwp_input_method_keyboard_grab_v2_release(grab);
  grab = nullptr;
}

void WaylandInputMethodHost::Impl::keymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    ::close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
  munmap(map, size);
  if (text == grabKeymapText && grabKeymap) return;
  xkb_keymap* km = xkb_keymap_new_from_string(xkb, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) return;
  if (grabState) xkb_state_unref(grabState);
  if (grabKeymap) xkb_keymap_unref(grabKeymap);
  grabKeymap = km;
  grabState = xkb_state_new(km);
  grabKeymapText = std::move(text);
  if (virtualKeymap == VirtualKeymap::grab) virtualKeymap = VirtualKeymap::none;  // sent again before the next key
}

void WaylandInputMethodHost::Impl::modifiers(std::uint32_t d, std::uint32_t l, std::uint32_t k, std::uint32_t g) {
  depressed = d;
  latched = l;
  locked = k;
  group = g;
  if (grabState) xkb_state_update_mask(grabState, d, l, k, 0, 0, g);
  // The app follows the modifiers as the user holds them (Ctrl for its shortcuts), in their turn
  // among the keys.
  arrive(IBusKeyOrder::Kind::along, {}, [this, d, l, k, g](bool, bool) {
    sentDepressed = d;
    sentLatched = l;
    sentLocked = k;
    sentGroup = g;
    if (!useVirtualKeymap(VirtualKeymap::grab)) return;
    zwp_virtual_keyboard_v1_modifiers(virtualKeyboard, d, l, k, g);
    flushSoon();
  });
}

bool WaylandInputMethodHost::Impl::useVirtualKeymap(VirtualKeymap which) {
  if (virtualKeymap == which) return true;
  const std::string& text = which == VirtualKeymap::grab ? grabKeymapText : ownKeymapText;
  if (text.empty()) return false;
  const int fd = keymapFile(text);
  if (fd < 0) return false;
  zwp_virtual_keyboard_v1_keymap(virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(text.size() + 1));
  ::close(fd);
  virtualKeymap = which;
  if (which == VirtualKeymap::grab)
    zwp_virtual_keyboard_v1_modifiers(virtualKeyboard, sentDepressed, sentLatched, sentLocked, sentGroup);
  else zwp_virtual_keyboard_v1_modifiers(virtualKeyboard, 0, 0, 0, 0);
  return true;
}

// The key leaves from the loop in its turn, where no dispatch flushes after it: with the turn's
// other keys.
void WaylandInputMethodHost::Impl::forwardGrabKey(std::uint32_t time, std::uint32_t key) {
  if (!useVirtualKeymap(VirtualKeymap::grab)) return;
  zwp_virtual_keyboard_v1_key(virtualKeyboard, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
  forwardedDown.insert(key);
  flushSoon();
}

void WaylandInputMethodHost::Impl::key(std::uint32_t time, std::uint32_t key, std::uint32_t state) {
  if (!grabState) return;
  using Kind = IBusKeyOrder::Kind;
  if (state == WL_KEYBOARD_KEY_STATE_RELEASED) {
    // Only the keys the app saw pressed are released there; the keyboard's own end here.
    return arrive(Kind::along, {}, [this, time, key](bool, bool) {
      if (key == repeatKey) cancelRepeat();
      if (forwardedDown.erase(key) && useVirtualKeymap(VirtualKeymap::grab)) {
        zwp_virtual_keyboard_v1_key(virtualKeyboard, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        flushSoon();
      }
    });
  }
  cancelRepeat();  // another key pressed ends a repeat
  const xkb_keycode_t code = key + 8;  // evdev to XKB
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(grabState, code);
  auto along = [&] {
    arrive(Kind::along, {}, [this, time, key](bool, bool) {
      cancelRepeat();
      forwardGrabKey(time, key);
    });
  };
  if (isModifierKeysym(sym)) return along();
  unsigned mods = 0;
  auto on = [&](const char* name) { return xkb_state_mod_name_is_active(grabState, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
  if (on(XKB_MOD_NAME_SHIFT)) mods |= kShiftBit;
  if (on(XKB_MOD_NAME_CTRL)) mods |= kControlBit;
  if (on(XKB_MOD_NAME_ALT)) mods |= kMod1Bit;
  if (on(XKB_MOD_NAME_LOGO)) mods |= kSuperBit;
  auto take = [&](IBusKeyPress k) {
    IBusKeyHops::mark(IBusKeyHop::engineTook);
    // What the field last told no longer holds once the keyboard acts on a key.
    if (!k.dictationShortcut) selection = atStart = false;
    if (!k.text.empty()) keyUnseen = false;
    std::string text = k.dictationShortcut ? std::string() : k.text;
    arrive(Kind::typed, std::move(text), [this, time, key, k = std::move(k)](bool pressed, bool) mutable {
      cancelRepeat();
      if (!active) return forwardGrabKey(time, key);  // the field went: the app has the key as pressed
      const auto field = id;
      if (pressed) {  // never here: the field would type nothing of it
        keyUnseen = true;
        events->keyPassed(field, true);
        return forwardGrabKey(time, key);
      }
      if (!k.dictationShortcut) startRepeat(key, k);
      events->key(field, std::move(k));
      if (!queued.empty()) flushEdits(false);  // the key's edits go before the next key
    });
  };
  // A key the field gets as pressed; one that does nothing there (BackSpace at its known start)
  // holds no key back.
  auto pass = [&](Kind kind = Kind::passed) {
    keyUnseen = true;
    // The field's answers to the commits before the key come before what the key does: the texts
    // still expected tell them from the field's own.
    arrive(kind, {}, [this, time, key](bool, bool) {
      cancelRepeat();
      if (active) events->keyPassed(id, true);  // the answers to commits are not told
      forwardGrabKey(time, key);
    });
  };
  // Between a field's deactivation and its return (sway's, as another keyboard of the seat
  // starts typing) the key is the app's, and what it does shows as a passed key's does.
  if (!active) return pass();
  const unsigned lower = sym >= XKB_KEY_A && sym <= XKB_KEY_Z ? sym + (XKB_KEY_a - XKB_KEY_A) : sym;
  // The shortcut is the keyboard's everywhere; in a password field the keyboard refuses it.
  if (lower == hotKey.keyval && mods == hotKey.modifiers) {
    auto k = IBusKeyPress::of(sym);
    k.dictationShortcut = true;
    return take(std::move(k));
  }
  if (isPrivate) return along();  // a password field gets its keys as they are
  // Over a selection every key is the field's (BackSpace deletes it, a letter replaces it), as
  // is BackSpace at its start or after a key passed to it.
  if ((mods & kShortcutBits) != 0 || selection || (sym == XKB_KEY_BackSpace && keyUnseen)) return pass();
  if (sym == XKB_KEY_BackSpace && atStart) return pass(Kind::along);
  if (sym == XKB_KEY_BackSpace || sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter)
    return take(IBusKeyPress::of(sym == XKB_KEY_KP_Enter ? unsigned(XKB_KEY_Return) : unsigned(sym)));
  const std::uint32_t u = xkb_state_key_get_utf32(grabState, code);
  if (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0)) {
    char buf[16] = {};
    xkb_state_key_get_utf8(grabState, code, buf, sizeof buf);
    return take(IBusKeyPress::of(sym, buf));
  }
  // Left with text before the cursor (as last told, no key of the field's since) is sure to
  // move it: the field will show it, however long a loaded machine makes it take.
  if (sym == XKB_KEY_Left && hasText && cursor > 0 && !selection && !keyUnseen) return pass(Kind::moves);
  pass();
}

void WaylandInputMethodHost::Impl::startRepeat(std::uint32_t key, const IBusKeyPress& press) {
  if (repeatRate <= 0 || !repeatTimer || !xkb_keymap_key_repeats(grabKeymap, key + 8)) return;
  repeatKey = key;
  repeatPress = press;
  repeatAfter(repeatDelay);
}

void WaylandInputMethodHost::Impl::repeatAfter(std::int32_t ms) {
  repeatTimer->expires_after(std::chrono::milliseconds(std::max(ms, 1)));
  repeatTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || !self->repeatPress || !self->active || self->stopped) return;
    // A repeat is a key typed again, in its turn (it never goes as pressed: the app would repeat it too).
    self->arrive(IBusKeyOrder::Kind::typed, {}, [raw = self.get(), k = *self->repeatPress](bool pressed, bool) mutable {
      if (pressed || !raw->active || !raw->repeatPress) return;
      raw->events->key(raw->id, std::move(k));
      if (!raw->queued.empty()) raw->flushEdits(false);
    });
    self->repeatAfter(1000 / self->repeatRate);
  });
}

void WaylandInputMethodHost::Impl::forwardOwnKey(unsigned keysym) {
  auto codeIn = [keysym](xkb_keymap* km) -> xkb_keycode_t {
    if (!km) return XKB_KEYCODE_INVALID;
    for (xkb_keycode_t c = xkb_keymap_min_keycode(km); c <= xkb_keymap_max_keycode(km); ++c) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(km, c, 0, 0, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == keysym) return c;
    }
    return XKB_KEYCODE_INVALID;
  };
  // The keyboard's own key goes with no modifier held: in the grab's keymap where it is there
  // unshifted and nothing is held, else in a keymap of its own.
  xkb_keycode_t code = sentDepressed == 0 && sentLatched == 0 ? codeIn(grabKeymap) : XKB_KEYCODE_INVALID;
  VirtualKeymap which = VirtualKeymap::grab;
  if (code == XKB_KEYCODE_INVALID) {
    if (!ownKeymap) {
      ownKeymap = xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
      if (!ownKeymap) return;
      char* t = xkb_keymap_get_as_string(ownKeymap, XKB_KEYMAP_FORMAT_TEXT_V1);
      ownKeymapText = t ? t : "";
      std::free(t);
    }
    code = codeIn(ownKeymap);
    which = VirtualKeymap::own;
  }
  if (code == XKB_KEYCODE_INVALID || !useVirtualKeymap(which)) return;
  const auto t = nowMs();
  zwp_virtual_keyboard_v1_key(virtualKeyboard, t, code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(virtualKeyboard, t, code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandInputMethodHost::Impl::flushEdits(bool atOnce) {
  flushPosted = false;
  std::vector<Queued> now;
  now.swap(queued);
  for (std::size_t i = 0; i < now.size();) {
    const auto field = now[i].context;
    std::vector<IBusEdit> edits;
    for (; i < now.size() && now[i].context == field; ++i) edits.push_back(std::move(now[i].edit));
    if (!active || field != id || stopped) {
      // Never into another field: the keyboard keeps them until this one has focus again.
      toKeyboard([field, edits = std::move(edits)](IBusEngineEvents& ev) mutable { ev.bounced(field, std::move(edits)); });
      continue;
    }
    applied += edits.size();
    selection = atStart = false;
    // One commit of the protocol deletes before the cursor, then inserts: a run of deletions
    // followed by a run of commits is one, anything else starts the next.
    std::uint32_t deleteBytes = 0;
    std::string insert;
    if (sent.empty() && !answersLate) sent.push_back({text, cursor});
    auto send = [&] {
      if (deleteBytes == 0 && insert.empty()) return;
      if (deleteBytes) zwp_input_method_v2_delete_surrounding_text(inputMethod, deleteBytes, 0);
      if (!insert.empty()) zwp_input_method_v2_commit_string(inputMethod, insert.c_str());
      zwp_input_method_v2_commit(inputMethod, doneCount);
      if (!answersLate) sent.push_back({text, cursor});
      if (sent.size() > 32) sent.pop_front();
      deleteBytes = 0;
      insert.clear();
    };
    for (auto& edit : edits) {
      switch (edit.kind) {
        case IBusEdit::Kind::commit:
          text.insert(cursor, edit.text);
          cursor += edit.text.size();
          insert += edit.text;
          break;
        case IBusEdit::Kind::deleteBefore: {
          if (!insert.empty()) send();
          const auto bytes = bytesOfLastScalars(std::string_view(text).substr(0, cursor), edit.characters);
          const auto known = std::min(bytes, cursor);
          deleteBytes += static_cast<std::uint32_t>(bytes);
          text.erase(cursor - known, known);
          cursor -= known;
          break;
        }
        case IBusEdit::Kind::forwardKey:
          send();
          forwardOwnKey(edit.keyval);
          sent.clear();  // what the key does is the field's to tell
          order->ownKeySent();
          break;
      }
      IBusKeyHops::markApplied();
    }
    send();
  }
  if (atOnce) flush();
  else flushSoon();
}

// The predictions in one row, light on dark, in the popup surface the compositor places by the
// field; an empty list hides it.
void WaylandInputMethodHost::Impl::showPopup(const std::vector<std::string>& words) {
  if (!display || !inputMethod || !compositor || !shm) return;
  if (words.empty()) {
    if (!popupSurface || popupWords.empty()) return;
    wl_surface_attach(popupSurface, nullptr, 0, 0);
    wl_surface_commit(popupSurface);
    popupWords.clear();
    return flush();
  }
  if (words == popupWords) return;
  if (!popupSurface) {
    popupSurface = wl_compositor_create_surface(compositor);
    popup = zwp_input_method_v2_get_input_popup_surface(inputMethod, popupSurface);
    zwp_input_popup_surface_v2_add_listener(popup, &popupListener, this);
  }
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : "   ") + w;
  constexpr double kFontSize = 15, kPadding = 8;
  constexpr int kHeight = 28;
  cairo_surface_t* measure = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* m = cairo_create(measure);
  cairo_select_font_face(m, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(m, kFontSize);
  cairo_text_extents_t extents{};
  cairo_text_extents(m, line.c_str(), &extents);
  cairo_destroy(m);
  cairo_surface_destroy(measure);
  const int width = static_cast<int>(extents.x_advance + 2 * kPadding) + 1;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const std::size_t size = static_cast<std::size_t>(stride) * kHeight;
  const int fd = memfd_create("orvale-popup", MFD_CLOEXEC);
  if (fd < 0) return;
  void* data = ftruncate(fd, static_cast<off_t>(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                           : MAP_FAILED;
  if (data == MAP_FAILED) {
    ::close(fd);
    return;
  }
  cairo_surface_t* image =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32, width, kHeight, stride);
  cairo_t* c = cairo_create(image);
  cairo_set_source_rgb(c, 0.18, 0.18, 0.18);
  cairo_paint(c);
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, kFontSize);
  cairo_move_to(c, kPadding, (kHeight + kFontSize) / 2 - 2);
  cairo_show_text(c, line.c_str());
  cairo_destroy(c);
  cairo_surface_flush(image);
  cairo_surface_destroy(image);
  munmap(data, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, kHeight, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  wl_buffer_add_listener(buffer, &popupBufferListener, nullptr);
  wl_surface_attach(popupSurface, buffer, 0, 0);
  wl_surface_damage(popupSurface, 0, 0, width, kHeight);
  wl_surface_commit(popupSurface);
  popupWords = words;
  flush();
}

WaylandInputMethodHost::WaylandInputMethodHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)), loop_(impl_->keyboard) {}

std::unique_ptr<WaylandInputMethodHost> WaylandInputMethodHost::start(Options options,
                                                                      std::shared_ptr<IBusEngineEvents> events,
                                                                      boost::asio::any_io_executor keyboardLoop) {
  auto impl = std::make_shared<Impl>();
  impl->hotKey = options.hotKey;
  impl->options = std::move(options);
  impl->events = std::move(events);
  impl->keyboard = std::move(keyboardLoop);
  // GTK's Wayland module takes text from the input method alone: a printable key it gets as a
  // key types nothing.
  impl->order.emplace(impl->keyboard, IBusKeyOrder::Shows::ownTextOnly);
  impl->connect();  // on failure the impl closes what it opened as it goes
  return std::unique_ptr<WaylandInputMethodHost>(new WaylandInputMethodHost(std::move(impl)));
}

WaylandInputMethodHost::~WaylandInputMethodHost() { stop(); }

void WaylandInputMethodHost::stop() {
  if (!impl_) return;
  if (!impl_->queued.empty()) impl_->flushEdits();
  impl_->stopped = true;
  impl_->order->drop();
  if (impl_->retryTimer) impl_->retryTimer->cancel();
  impl_->close();
  impl_.reset();
}

void WaylandInputMethodHost::apply(std::uint64_t context, IBusEdit edit) {
  if (!impl_) return;
  impl_->queued.push_back({context, std::move(edit)});
  if (impl_->flushPosted) return;
  impl_->flushPosted = true;
  boost::asio::post(impl_->keyboard, [weak = std::weak_ptr<Impl>(impl_)] {
    if (auto impl = weak.lock(); impl && impl->flushPosted) impl->flushEdits();
  });
}

void WaylandInputMethodHost::afterEdits(std::function<void()> then) {
  // The edits so far leave now; what follows them runs on the loop's next turn.
  if (impl_ && !impl_->queued.empty()) impl_->flushEdits();
  boost::asio::post(loop_, std::move(then));
}

void WaylandInputMethodHost::showCandidates(std::uint64_t context, std::vector<std::string> candidates, bool) {
  if (!impl_ || impl_->stopped) return;
  // Only the field that has focus shows any; the popup follows the edits already queued.
  if (!impl_->queued.empty()) impl_->flushEdits();
  if (!impl_->active || context != impl_->id || impl_->isPrivate) candidates.clear();
  impl_->showPopup(candidates);
}

const std::vector<std::string>& WaylandInputMethodHost::popupShows() const {
  static const std::vector<std::string> none;
  return impl_ ? impl_->popupWords : none;
}

void WaylandInputMethodHost::setHotKey(IBusHotKey key) {
  if (impl_) impl_->hotKey = key;
}

}  // namespace orvale::keyboard
