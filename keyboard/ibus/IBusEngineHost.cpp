#include "keyboard/ibus/IBusEngineHost.h"

#include "keyboard/ibus/IBusFieldKind.h"
#include "keyboard/ibus/IBusKeyHops.h"
#include "keyboard/ibus/IBusKeyOrder.h"
#include "platform/ipc/Subprocess.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <ibus.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace orvale::keyboard {

static_assert(IBusKeys::backSpace == IBUS_KEY_BackSpace && IBusKeys::returnKey == IBUS_KEY_Return &&
              IBusKeys::left == IBUS_KEY_Left && IBusKeys::right == IBUS_KEY_Right && IBusKeys::escape == IBUS_KEY_Escape);
static_assert(unsigned(IBusFieldKind::password) == unsigned(IBUS_INPUT_PURPOSE_PASSWORD) &&
              unsigned(IBusFieldKind::pin) == unsigned(IBUS_INPUT_PURPOSE_PIN) &&
              unsigned(IBusFieldKind::url) == unsigned(IBUS_INPUT_PURPOSE_URL) &&
              unsigned(IBusFieldKind::email) == unsigned(IBUS_INPUT_PURPOSE_EMAIL) &&
              unsigned(IBusFieldKind::terminal) == unsigned(IBUS_INPUT_PURPOSE_TERMINAL) &&
              IBusFieldKind::kPrivateHint == unsigned(IBUS_INPUT_HINT_PRIVATE));

namespace {

constexpr unsigned kIBusModifierMask =
    IBUS_SHIFT_MASK | IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_SUPER_MASK | IBUS_META_MASK | IBUS_HYPER_MASK;
constexpr unsigned kIBusShortcutMask = IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_SUPER_MASK | IBUS_META_MASK | IBUS_HYPER_MASK;

bool isModifierKeyval(unsigned k) {
  return (k >= IBUS_KEY_Shift_L && k <= IBUS_KEY_Hyper_R) || k == IBUS_KEY_ISO_Level3_Shift || k == IBUS_KEY_Mode_switch ||
         k == IBUS_KEY_Num_Lock;
}

// The program name in a client's name ("gtk3-im:gedit" → "gedit").
std::string programOfClient(const char* client) {
  if (!client) return {};
  std::string c = client;
  const auto colon = c.rfind(':');
  return colon == std::string::npos ? c : c.substr(colon + 1);
}

}  // namespace

std::optional<IBusHotKey> IBusHotKey::parse(std::string_view t) {
  IBusHotKey k;
  k.modifiers = 0;
  k.keyval = 0;
  std::size_t start = 0;
  while (start <= t.size()) {
    const auto plus = t.find('+', start);
    std::string part(t.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    start = plus == std::string_view::npos ? t.size() + 1 : plus + 1;
    if (part.empty()) return std::nullopt;
    std::string lower;
    for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "ctrl" || lower == "control") k.modifiers |= IBUS_CONTROL_MASK;
    else if (lower == "alt") k.modifiers |= IBUS_MOD1_MASK;
    else if (lower == "shift") k.modifiers |= IBUS_SHIFT_MASK;
    else if (lower == "super") k.modifiers |= IBUS_SUPER_MASK;
    else {
      if (k.keyval != 0) return std::nullopt;
      guint v = ibus_keyval_from_name(part.c_str());
      if (v == IBUS_KEY_VoidSymbol && part.size() > 1) v = ibus_keyval_from_name(lower.c_str());
      if (v == IBUS_KEY_VoidSymbol || v == 0) return std::nullopt;
      k.keyval = ibus_keyval_to_lower(v);
    }
  }
  // A shortcut without Ctrl, Alt or Super would take a key the user types.
  if (k.keyval == 0 || (k.modifiers & kIBusShortcutMask) == 0) return std::nullopt;
  return k;
}

struct IBusEngineHost::Impl {
  struct EngineState {
    // The input context it serves now: IBus moves one engine between the fields that get focus,
    // and names the field on each focus-in. 0 until its first focus-in.
    std::uint64_t id = 0;
    bool focused = false;
    bool isPrivate = false;
    std::size_t candidates = 0;
    bool numberKeysPick = false;
    std::uint64_t applied = 0;
    // The field's last text as it told it: text selected (the cursor away from the anchor), or
    // the cursor at its start. The keys that act on a selection, and BackSpace with nothing
    // before it, are the field's own: they go to it as the user pressed them. The keyboard's
    // own edits end both.
    bool selection = false;
    bool atStart = false;
    // A key went to the field since the keyboard's last commit: it may have selected text the
    // field does not report (GTK 3 reports it late or not at all), so BackSpace is the field's
    // until the keyboard commits again. Passed, the key keeps its place among the field's keys
    // (a forwarded one would come after the next commit in GTK).
    bool keyUnseen = false;
    // What the candidate window was last sent, so that a key whose candidates did not change
    // sends IBus nothing for them (every message there queues before the key's commit).
    bool tableShown = false;
    std::vector<std::string> tableTexts;
    // Across a change of field the window's state is IBus's to keep: the next table is sent
    // whole, and the next hide is sent too.
    void forgetTable() {
      candidates = 0;
      tableShown = true;
      tableTexts.clear();
    }
  };

  // The engine's GLib context, turned on the keyboard's loop: its sources are waited for with
  // the loop's own waits (the context's file descriptors and its next time-out), and each turn
  // prepares, polls, checks and dispatches it as GLib's own loop would. Its handlers may run
  // after the host is gone: they find `impl` cleared.
  struct Pump {
    Impl* impl = nullptr;
    GMainContext* context = nullptr;
    boost::asio::any_io_executor loop;
    boost::asio::steady_timer timer;
    std::vector<GPollFD> fds;
    std::vector<std::unique_ptr<boost::asio::posix::stream_descriptor>> watches;
    std::uint64_t waits = 0;  // a wake-up for an earlier wait is dropped
    gint priority = 0;
    bool acquired = false;
    bool queried = false;

    Pump(Impl* i, GMainContext* c, boost::asio::any_io_executor l) : impl(i), context(c), loop(l), timer(l) {}
    void arm(const std::shared_ptr<Pump>& self);
    void dispatch();
    void forgetWatches();
  };

  Options options;
  std::shared_ptr<IBusEngineEvents> events;
  boost::asio::any_io_executor keyboard;
  GMainContext* context = nullptr;
  std::shared_ptr<Pump> pump;
  bool stopped = false;
  // The keys of the field that has focus, in the order pressed: a key the engine leaves to the
  // app and a key it types reach the app by different ways (a passed key is handled by the
  // app's IBus module after the commits that reach it meanwhile).
  std::optional<IBusKeyOrder> order;

  // Only on the keyboard's loop, as is everything below.
  IBusBus* bus = nullptr;
  IBusFactory* factory = nullptr;
  std::map<IBusEngine*, EngineState> engines;
  std::map<std::string, std::uint64_t> contextIds;  // by the input context's object path
  std::vector<std::uint64_t> issued;                // every id handed to the keyboard
  std::uint64_t nextId = 1;

  // What IBus tells goes to the keyboard at once: the engine's signals are dispatched on the
  // keyboard's loop, so a key is handled while IBus waits for the engine's answer and its
  // edits go out before that answer, with no thread between. An exception is not let through
  // GLib's frames: it is thrown again from the loop, as a handler's would be. After the host
  // stopped (the engines go with the factory), what is still told is posted.
  template <class F>
  void toKeyboard(F f) {
    if (stopped) {
      boost::asio::post(keyboard, [events = events, f = std::move(f)]() mutable { f(*events); });
      return;
    }
    try {
      f(*events);
    } catch (...) {
      boost::asio::post(keyboard, [failed = std::current_exception()] { std::rethrow_exception(failed); });
    }
  }
  // What the keyboard sends IBus: calls and edits queued in order and sent together, at the
  // end of the key being handled or in one turn of the loop after, so the edits of one key (an
  // autocorrection's deletes and commits) reach the app together.
  struct Posted {
    std::uint64_t context = 0;
    std::optional<IBusEdit> edit;
    std::function<void(Impl&)> call;
  };
  std::vector<Posted> posted;
  bool handlingKey = false;  // its edits go when the key is handled
  bool sendScheduled = false;
  // What one turn runs, kept with its room for the next so that a key's edits cost no
  // allocation to hand over.
  std::vector<Posted> running;
  std::vector<IBusEdit> runEdits;
  // Nothing goes once the host stopped.
  void toIBus(Posted p) {
    if (stopped) return;
    posted.push_back(std::move(p));
    if (handlingKey || sendScheduled) return;
    sendScheduled = true;
    boost::asio::post(keyboard, [pump = pump] {
      if (pump->impl) pump->impl->runPosted();
    });
  }
  void toIBus(std::function<void(Impl&)> f) { toIBus(Posted{0, std::nullopt, std::move(f)}); }
  void runPosted();

  EngineState* state(IBusEngine* e) {
    auto it = engines.find(e);
    return it == engines.end() ? nullptr : &it->second;
  }
  // The engine serving the context while it has focus; none otherwise.
  IBusEngine* engine(std::uint64_t id) {
    for (auto& [e, s] : engines)
      if (s.focused && s.id == id) return e;
    return nullptr;
  }
  // The engine serving the field that has focus; none while no field has.
  IBusEngine* focusedEngine() {
    for (auto& [e, s] : engines)
      if (s.focused) return e;
    return nullptr;
  }
  // Whether the focused field tells its text: only then does the engine wait for it.
  void fieldTells(IBusEngine* e, const EngineState& s) {
    order->fieldTells((e->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0 && !s.isPrivate);
  }
  // A key whose answer went already goes to the app as forwarded (the app's IBus module hands it
  // to the app as it would a key the engine left to it).
  void forwardAsPressed(guint keyval, guint keycode, guint st) {
    IBusEngine* e = focusedEngine();
    if (!e) return;
    ibus_engine_forward_key_event(e, keyval, keycode, st);
    ibus_engine_forward_key_event(e, keyval, keycode, st | IBUS_RELEASE_MASK);
  }
  std::uint64_t contextId(const char* objectPath) {
    if (objectPath && *objectPath) {
      auto [it, added] = contextIds.emplace(objectPath, nextId);
      if (!added) return it->second;
    }
    // Without a name it is a field of its own that nothing later can be matched with.
    issued.push_back(nextId);
    return nextId++;
  }

  // ---- the engine's side ----
  std::string connect();
  bool serve();
  void forgetEngines();
  IBusEngine* createEngine(const char* name);
  gboolean keyEvent(IBusEngine* e, guint keyval, guint keycode, guint state);
  void focusIn(IBusEngine* e, const char* objectPath, const char* client);
  void requestSurroundingText(IBusEngine* e);
  void applyEdits(std::uint64_t id, std::vector<IBusEdit>& edits);
  void hideCandidates(IBusEngine* e, EngineState& s) {
    s.candidates = 0;
    s.tableTexts.clear();
    if (!s.tableShown) return;
    s.tableShown = false;
    ibus_engine_hide_lookup_table(e);
  }
};

std::string IBusEngineHost::Impl::connect() {
  ibus_init();
  bus = ibus_bus_new();
  if (!bus || !ibus_bus_is_connected(bus)) {
    if (!platform::findProgramOnPath("ibus-daemon"))
      return "IBus is not installed (on Debian: apt install ibus), so the keyboard cannot type into other apps";
    return "no IBus daemon is running in this session (start it with: ibus-daemon --daemonize, or ibus restart)";
  }
  g_signal_connect(bus, "disconnected", G_CALLBACK(+[](IBusBus*, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     impl->forgetEngines();
                     impl->toKeyboard([](IBusEngineEvents& ev) { ev.connectionChanged(false); });
                   }),
                   this);
  g_signal_connect(bus, "connected", G_CALLBACK(+[](IBusBus*, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     if (impl->serve()) impl->toKeyboard([](IBusEngineEvents& ev) { ev.connectionChanged(true); });
                   }),
                   this);
  if (!serve()) return "another Orvale engine already serves this IBus daemon";
  return {};
}

bool IBusEngineHost::Impl::serve() {
  if (factory) g_object_unref(factory);
  factory = ibus_factory_new(ibus_bus_get_connection(bus));
  g_object_ref_sink(factory);
  g_signal_connect(factory, "create-engine", G_CALLBACK(+[](IBusFactory*, gchar* name, gpointer p) -> IBusEngine* {
                     return static_cast<Impl*>(p)->createEngine(name);
                   }),
                   this);
  // Started by hand (not through the component file IBus read), the engine makes itself known.
  const gchar* names[] = {options.engineName.c_str(), nullptr};
  IBusEngineDesc** known = ibus_bus_get_engines_by_names(bus, names);
  const bool listed = known && known[0];
  if (known) {
    for (auto** d = known; *d; ++d) g_object_unref(*d);
    g_free(known);
  }
  if (!listed) {
    IBusComponent* component =
        ibus_component_new(options.busName.c_str(), "Orvale voice and typing keyboard", "1.0", "", "Orvale", "", "", "");
    ibus_component_add_engine(component, ibus_engine_desc_new(options.engineName.c_str(), "Orvale", "Orvale Keyboard", "en",
                                                              "", "Orvale", "", "us"));
    ibus_bus_register_component(bus, component);
    g_object_unref(component);
  }
  return ibus_bus_request_name(bus, options.busName.c_str(), IBUS_BUS_NAME_FLAG_DO_NOT_QUEUE) ==
         IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

void IBusEngineHost::Impl::forgetEngines() {
  order->drop();
  for (const auto id : issued) toKeyboard([id](IBusEngineEvents& ev) { ev.contextGone(id); });
  issued.clear();
  contextIds.clear();
  engines.clear();
}

IBusEngine* IBusEngineHost::Impl::createEngine(const char* name) {
  if (!name || options.engineName != name) return nullptr;
  static std::uint64_t engineNumber = 0;
  const std::string path = "/org/freedesktop/IBus/Engine/Orvale/" + std::to_string(++engineNumber);
  auto* e = IBUS_ENGINE(g_object_new(IBUS_TYPE_ENGINE, "engine-name", name, "object-path", path.c_str(), "connection",
                                     ibus_bus_get_connection(bus), "has-focus-id", TRUE, nullptr));
  engines[e] = EngineState{};

  g_signal_connect(e, "process-key-event", G_CALLBACK(+[](IBusEngine* en, guint keyval, guint keycode, guint st, gpointer p) -> gboolean {
                     return static_cast<Impl*>(p)->keyEvent(en, keyval, keycode, st);
                   }),
                   this);
  g_signal_connect(e, "focus-in", G_CALLBACK(+[](IBusEngine* en, gpointer p) { static_cast<Impl*>(p)->focusIn(en, nullptr, nullptr); }), this);
  g_signal_connect(e, "focus-in-id", G_CALLBACK(+[](IBusEngine* en, gchar* path, gchar* client, gpointer p) {
                     static_cast<Impl*>(p)->focusIn(en, path, client);
                   }),
                   this);
  auto focusOut = +[](IBusEngine* en, gpointer p) {
    auto* impl = static_cast<Impl*>(p);
    auto* s = impl->state(en);
    if (!s || !s->focused) return;
    s->focused = false;
    s->forgetTable();
    const auto id = s->id;
    impl->toKeyboard([id](IBusEngineEvents& ev) { ev.focusOut(id); });
    impl->order->fieldChanged();
  };
  g_signal_connect(e, "focus-out", G_CALLBACK(focusOut), this);
  g_signal_connect(e, "focus-out-id", G_CALLBACK(+[](IBusEngine* en, gchar*, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     auto* s = impl->state(en);
                     if (!s || !s->focused) return;
                     s->focused = false;
                     s->forgetTable();
                     const auto id = s->id;
                     impl->toKeyboard([id](IBusEngineEvents& ev) { ev.focusOut(id); });
                     impl->order->fieldChanged();
                   }),
                   this);
  g_signal_connect(e, "set-capabilities", G_CALLBACK(+[](IBusEngine* en, guint caps, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     // Before a focus-in they belong to the field about to get focus, which hears
                     // of them with it.
                     if (auto* s = impl->state(en); s && s->focused) {
                       const auto id = s->id;
                       const bool surrounding = (caps & IBUS_CAP_SURROUNDING_TEXT) != 0;
                       impl->toKeyboard([id, surrounding](IBusEngineEvents& ev) { ev.capabilities(id, surrounding); });
                       // The daemon may tell the capabilities after the focus.
                       if (surrounding && s->focused && !s->isPrivate) impl->requestSurroundingText(en);
                       impl->order->fieldTells(surrounding && !s->isPrivate);
                     }
                   }),
                   this);
  g_signal_connect(e, "set-content-type", G_CALLBACK(+[](IBusEngine* en, guint purpose, guint hints, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     if (auto* s = impl->state(en)) {
                       s->isPrivate = IBusFieldKind::of(purpose, hints).isPrivate;
                       if (!s->focused) return;
                       if (s->isPrivate) {
                         impl->hideCandidates(en, *s);
                         ibus_engine_hide_auxiliary_text(en);
                       }
                       const auto id = s->id;
                       impl->toKeyboard([id, purpose, hints](IBusEngineEvents& ev) { ev.contentType(id, purpose, hints); });
                       impl->fieldTells(en, *s);
                     }
                   }),
                   this);
  g_signal_connect(e, "set-surrounding-text", G_CALLBACK(+[](IBusEngine* en, IBusText* t, guint cursor, guint anchor, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     auto* s = impl->state(en);
                     if (impl->stopped || !s || !s->focused || s->isPrivate) return;  // a password's text is never read
                     s->selection = anchor != cursor;
                     s->atStart = cursor == 0 && !s->selection;
                     const char* text = t && t->text ? t->text : "";
                     // Only a key sent to show when the app caught up needs the text before the cursor.
                     std::string before;
                     if (impl->order->probing()) {
                       const glong scalars = g_utf8_strlen(text, -1);
                       before.assign(text, static_cast<std::size_t>(g_utf8_offset_to_pointer(text, std::min<glong>(cursor, scalars)) - text));
                     }
                     const auto id = s->id;
                     const auto applied = s->applied;
                     auto verdict = IBusFieldText::stale;
                     impl->toKeyboard([&](IBusEngineEvents& ev) { verdict = ev.surroundingText(id, text, cursor, applied); });
                     impl->order->fieldText(before, verdict, verdict == IBusFieldText::news);
                   }),
                   this);
  g_signal_connect(e, "reset", G_CALLBACK(+[](IBusEngine* en, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     if (auto* s = impl->state(en); s && s->focused) impl->order->fieldReset();
                   }),
                   this);
  g_signal_connect(e, "candidate-clicked", G_CALLBACK(+[](IBusEngine* en, guint index, guint, guint, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     if (auto* s = impl->state(en); s && s->focused) {
                       const auto id = s->id;
                       impl->toKeyboard([id, index](IBusEngineEvents& ev) { ev.candidateClicked(id, index); });
                     }
                   }),
                   this);
  g_signal_connect(e, "destroy", G_CALLBACK(+[](IBusEngine* en, gpointer p) {
                     auto* impl = static_cast<Impl*>(p);
                     auto it = impl->engines.find(en);
                     if (it == impl->engines.end()) return;
                     const auto id = it->second.id;
                     const bool focused = it->second.focused;
                     impl->engines.erase(it);
                     if (focused) impl->toKeyboard([id](IBusEngineEvents& ev) { ev.focusOut(id); });
                   }),
                   this);
  return e;
}

void IBusEngineHost::Impl::focusIn(IBusEngine* e, const char* objectPath, const char* client) {
  auto* s = state(e);
  if (!s) return;
  if (s->focused && !(objectPath && *objectPath)) return;  // the same focus, told twice
  // A focus-in that names no field (an engine's first, before IBus learnt it takes names): the
  // daemon says which one has focus.
  gchar* current = objectPath && *objectPath ? nullptr : ibus_bus_current_input_context(bus);
  const std::uint64_t id = contextId(current ? current : objectPath);
  g_free(current);
  if (s->focused && s->id == id) return;  // named now, the field it already serves
  if (s->focused) {
    const auto previous = s->id;
    toKeyboard([previous](IBusEngineEvents& ev) { ev.focusOut(previous); });
  }
  // IBus's stand-in context while no app's field has focus is no field: the keyboard hears
  // that focus left.
  if (client && std::string_view(client) == "fake") {
    s->focused = false;
    s->forgetTable();
    order->fieldChanged();
    return;
  }
  // One field has focus at a time, served by the engine that got it last: an engine IBus
  // made for it earlier (as it does when the engine is picked while the field has focus) that
  // still counts itself focused would take the keyboard's edits where they go nowhere.
  for (auto& [other, o] : engines) {
    if (other == e || !o.focused) continue;
    o.focused = false;
    o.forgetTable();
    if (o.id != id) {
      const auto gone = o.id;
      toKeyboard([gone](IBusEngineEvents& ev) { ev.focusOut(gone); });
    }
  }
  s->focused = true;
  s->id = id;
  s->selection = s->atStart = s->keyUnseen = false;
  s->forgetTable();
  const bool surrounding = (e->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0;
  guint purpose = 0, hints = 0;
  ibus_engine_get_content_type(e, &purpose, &hints);
  s->isPrivate = IBusFieldKind::of(purpose, hints).isPrivate;
  std::string program = programOfClient(client);
  toKeyboard([id, surrounding, purpose, hints, program = std::move(program)](IBusEngineEvents& ev) mutable {
    ev.capabilities(id, surrounding);
    ev.contentType(id, purpose, hints);
    ev.focusIn(id, std::move(program));
  });
  if (surrounding && !s->isPrivate) requestSurroundingText(e);
  fieldTells(e, *s);
  order->fieldChanged();
}

void IBusEngineHost::Impl::requestSurroundingText(IBusEngine* e) {
  // Asking once tells the client this engine wants its surrounding text from now on.
  IBusText* t = nullptr;  // the engine's own (transfer none)
  guint cursor = 0, anchor = 0;
  ibus_engine_get_surrounding_text(e, &t, &cursor, &anchor);
}

gboolean IBusEngineHost::Impl::keyEvent(IBusEngine* e, guint keyval, guint keycode, guint st) {
  auto* s = state(e);
  if (!s || !s->focused || (st & IBUS_RELEASE_MASK) != 0) return FALSE;
  if (isModifierKeyval(keyval)) return FALSE;
  const unsigned mods = st & kIBusModifierMask;
  // The answer to IBus: the key is the engine's, unless it goes to the app at once as pressed.
  // A key whose turn comes later was answered for already and is forwarded then.
  gboolean answer = TRUE;
  auto asPressed = [this, keyval, keycode, st, &answer](bool late) {
    if (late) forwardAsPressed(keyval, keycode, st);
    else answer = FALSE;
  };
  auto take = [&](IBusKeyPress k) {
    IBusKeyHops::mark(IBusKeyHop::engineTook);
    // The keyboard hides the window after such a key; the number keys that follow before that
    // arrives type digits already.
    if (k.endsWord()) s->candidates = 0;
    // What the field last told no longer holds once the keyboard acts on a key.
    if (!k.dictationShortcut) s->selection = s->atStart = false;
    if (!k.text.empty()) s->keyUnseen = false;
    std::string text = k.dictationShortcut ? std::string() : k.text;
    order->key(IBusKeyOrder::Kind::typed, std::move(text), [this, k = std::move(k), asPressed](bool pressed, bool late) mutable {
      IBusEngine* now = focusedEngine();
      auto* ns = now ? state(now) : nullptr;
      if (!ns) return;  // no field has focus any more
      const auto id = ns->id;
      if (pressed) {
        // Keys sent to the app as pressed have not shown yet: this one goes after them, and the
        // app's text then shows when it caught up.
        ns->keyUnseen = true;
        // The app's texts after the key may answer edits sent before it: the keyboard tells.
        toKeyboard([id](IBusEngineEvents& ev) { ev.keyPassed(id, false); });
        return asPressed(late);
      }
      handlingKey = true;
      toKeyboard([id, k = std::move(k)](IBusEngineEvents& ev) mutable { ev.key(id, std::move(k)); });
      handlingKey = false;
      runPosted();
    });
    return answer;
  };
  // A key the app gets as pressed; one that does nothing there (BackSpace at its known start)
  // holds no key back.
  auto pass = [&](IBusKeyOrder::Kind kind = IBusKeyOrder::Kind::passed) {
    s->keyUnseen = true;
    order->key(kind, {}, [this, asPressed](bool, bool late) {
      if (auto* now = focusedEngine()) {
        const auto id = state(now)->id;
        // The app's texts after the key may answer edits sent before it: the keyboard tells.
        toKeyboard([id](IBusEngineEvents& ev) { ev.keyPassed(id, false); });
      }
      asPressed(late);
    });
    return answer;
  };
  // The shortcut is the keyboard's everywhere; in a password field the keyboard refuses it.
  if (ibus_keyval_to_lower(keyval) == options.hotKey.keyval && mods == options.hotKey.modifiers) {
    auto k = IBusKeyPress::of(keyval);
    k.dictationShortcut = true;
    return take(std::move(k));
  }
  if (s->isPrivate) return FALSE;  // a password field gets its keys as they are
  // Over a selection every key is the field's (BackSpace deletes it, a letter replaces it), as
  // is BackSpace at its start or after a key passed to it.
  if ((mods & kIBusShortcutMask) != 0 || s->selection || (keyval == IBUS_KEY_BackSpace && s->keyUnseen)) return pass();
  if (keyval == IBUS_KEY_BackSpace && s->atStart) return pass(IBusKeyOrder::Kind::along);
  if (s->candidates > 0) {
    if (s->numberKeysPick && keyval >= IBUS_KEY_1 && keyval <= IBUS_KEY_9 && keyval - IBUS_KEY_1 < s->candidates) {
      IBusKeyPress k;
      k.keyval = keyval;
      k.candidate = static_cast<int>(keyval - IBUS_KEY_1);
      return take(std::move(k));
    }
    if (keyval == IBUS_KEY_Escape) {
      hideCandidates(e, *s);
      IBusKeyPress k;
      k.keyval = keyval;
      k.escape = true;
      return take(std::move(k));
    }
  }
  if (keyval == IBUS_KEY_BackSpace || keyval == IBUS_KEY_Return || keyval == IBUS_KEY_KP_Enter)
    return take(IBusKeyPress::of(keyval == IBUS_KEY_KP_Enter ? unsigned(IBUS_KEY_Return) : keyval));
  const gunichar u = ibus_keyval_to_unicode(keyval);
  if (u >= 0x20 && u != 0x7f && g_unichar_isprint(u)) {
    char buf[8] = {};
    const int n = g_unichar_to_utf8(u, buf);
    return take(IBusKeyPress::of(keyval, std::string(buf, static_cast<std::size_t>(n))));
  }
  return pass();
}

void IBusEngineHost::Impl::runPosted() {
  sendScheduled = false;
  if (posted.empty()) return;
  std::vector<Posted> now = std::move(running);
  now.clear();
  now.swap(posted);
  for (std::size_t i = 0; i < now.size();) {
    if (!now[i].edit) {
      now[i++].call(*this);
      continue;
    }
    // A run of edits for one field goes out together.
    const auto id = now[i].context;
    runEdits.clear();
    for (; i < now.size() && now[i].edit && now[i].context == id; ++i) runEdits.push_back(std::move(*now[i].edit));
    applyEdits(id, runEdits);
  }
  now.clear();
  running = std::move(now);
}

void IBusEngineHost::Impl::applyEdits(std::uint64_t id, std::vector<IBusEdit>& edits) {
  IBusEngine* e = engine(id);
  auto* s = e ? state(e) : nullptr;
  if (!s) {
    // Never into another field: the keyboard keeps them until this one has focus again.
    toKeyboard([id, edits = std::move(edits)](IBusEngineEvents& ev) mutable { ev.bounced(id, std::move(edits)); });
    edits.clear();
    return;
  }
  // The surrounding text the app sends back is matched against every edit sent, merged or not.
  s->applied += edits.size();
  s->selection = s->atStart = false;
  for (std::size_t i = 0; i < edits.size();) {
    IBusEdit& edit = edits[i++];
    switch (edit.kind) {
      case IBusEdit::Kind::commit: {
        // Texts committed one after the other are one text at the cursor.
        std::string text = std::move(edit.text);
        for (; i < edits.size() && edits[i].kind == IBusEdit::Kind::commit; ++i) text += edits[i].text;
        ibus_engine_commit_text(e, ibus_text_new_from_string(text.c_str()));
        break;
      }
      case IBusEdit::Kind::deleteBefore: {
        // As are deletions before the cursor, one after the other.
        unsigned characters = edit.characters;
        for (; i < edits.size() && edits[i].kind == IBusEdit::Kind::deleteBefore; ++i) characters += edits[i].characters;
        ibus_engine_delete_surrounding_text(e, -static_cast<gint>(characters), characters);
        break;
      }
      case IBusEdit::Kind::forwardKey:
        ibus_engine_forward_key_event(e, edit.keyval, 0, 0);
        ibus_engine_forward_key_event(e, edit.keyval, 0, IBUS_RELEASE_MASK);
        order->ownKeySent();
        break;
    }
    IBusKeyHops::markApplied();
  }
}

void IBusEngineHost::Impl::Pump::forgetWatches() {
  // The descriptors are GLib's: each is let go, not closed.
  for (auto& w : watches) {
    boost::system::error_code ignored;
    w->cancel(ignored);
    w->release();
  }
  watches.clear();
}

// Prepares the context and waits for what it polls, or dispatches at once what is ready.
void IBusEngineHost::Impl::Pump::arm(const std::shared_ptr<Pump>& self) {
  gint timeout = -1;
  for (int ready = 0; impl; ++ready) {
    if (!acquired && !(acquired = g_main_context_acquire(context) != FALSE)) return;
    const bool due = g_main_context_prepare(context, &priority) != FALSE;
    timeout = -1;
    gint n = 0;
    while ((n = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size()))
      fds.resize(static_cast<std::size_t>(n));
    fds.resize(static_cast<std::size_t>(n));
    queried = true;
    // A wake-up of the context between the query and the wait is seen by this poll.
    if (!due && timeout != 0 && (fds.empty() || g_poll(fds.data(), static_cast<guint>(fds.size()), 0) == 0)) break;
    dispatch();
    // Sources that stay ready let the loop's other handlers run between their turns.
    if (ready == 8) return boost::asio::post(loop, [self] { self->arm(self); });
  }
  if (!impl) return;
  const auto wait = ++waits;
  // Watches for the same descriptors are kept from one turn to the next.
  bool same = watches.size() == fds.size();
  for (std::size_t i = 0; same && i < fds.size(); ++i) same = watches[i]->native_handle() == fds[i].fd;
  if (!same) {
    forgetWatches();
    for (auto& f : fds) watches.push_back(std::make_unique<boost::asio::posix::stream_descriptor>(loop, f.fd));
  }
  auto woke = [self, wait](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || !self->impl || wait != self->waits) return;
    ++self->waits;
    // The other waits of this turn are done with.
    for (auto& w : self->watches) {
      boost::system::error_code ignored;
      w->cancel(ignored);
    }
    self->timer.cancel();
    if (!self->fds.empty()) g_poll(self->fds.data(), static_cast<guint>(self->fds.size()), 0);
    self->dispatch();
    self->arm(self);
  };
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR))
      watches[i]->async_wait(boost::asio::posix::stream_descriptor::wait_read, woke);
    if (fds[i].events & G_IO_OUT) watches[i]->async_wait(boost::asio::posix::stream_descriptor::wait_write, woke);
  }
  if (timeout > 0) {
    timer.expires_after(std::chrono::milliseconds(timeout));
    timer.async_wait(woke);
  } else {
    timer.cancel();
  }
}

// Checks what the poll found and runs the sources that are ready, the context the thread's
// default meanwhile (the engines it makes take their calls on it).
void IBusEngineHost::Impl::Pump::dispatch() {
  if (!queried) return;
  queried = false;
  const bool any = g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size())) != FALSE;
  for (auto& f : fds) f.revents = 0;
  if (!any) return;
  g_main_context_push_thread_default(context);
  g_main_context_dispatch(context);
  g_main_context_pop_thread_default(context);
}

IBusEngineHost::IBusEngineHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<IBusEngineHost> IBusEngineHost::start(Options options, std::shared_ptr<IBusEngineEvents> events,
                                                      boost::asio::any_io_executor keyboardLoop) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->events = std::move(events);
  impl->keyboard = std::move(keyboardLoop);
  // IBus's modules type a printable key the engine leaves to the app, and send the text after.
  impl->order.emplace(impl->keyboard, IBusKeyOrder::Shows::typedKeys);
  impl->context = g_main_context_new();
  impl->pump = std::make_shared<Impl::Pump>(impl.get(), impl->context, impl->keyboard);
  // The bus, the factory and the engines take their calls and signals on the engine's context.
  g_main_context_push_thread_default(impl->context);
  std::string error = impl->connect();
  g_main_context_pop_thread_default(impl->context);
  if (!error.empty()) {
    impl->stopped = true;
    impl->pump->impl = nullptr;
    if (impl->factory) g_object_unref(impl->factory);
    if (impl->bus) g_object_unref(impl->bus);
    g_main_context_unref(impl->context);
    throw IBusUnavailable(error);
  }
  boost::asio::post(impl->keyboard, [pump = impl->pump] { pump->arm(pump); });
  return std::unique_ptr<IBusEngineHost>(new IBusEngineHost(std::move(impl)));
}

IBusEngineHost::~IBusEngineHost() { stop(); }

void IBusEngineHost::stop() {
  if (!impl_ || impl_->stopped) return;
  auto& i = *impl_;
  i.stopped = true;
  i.order->drop();
  auto& pump = *i.pump;
  pump.impl = nullptr;
  pump.forgetWatches();
  pump.timer.cancel();
  g_main_context_push_thread_default(i.context);
  i.engines.clear();
  if (i.factory) g_object_unref(i.factory);
  i.factory = nullptr;
  if (i.bus) g_object_unref(i.bus);
  i.bus = nullptr;
  g_main_context_pop_thread_default(i.context);
  if (pump.acquired) g_main_context_release(i.context);
  pump.acquired = false;
  g_main_context_unref(i.context);
  i.context = nullptr;
}

void IBusEngineHost::apply(std::uint64_t context, IBusEdit edit) { impl_->toIBus(Impl::Posted{context, std::move(edit), {}}); }

void IBusEngineHost::showCandidates(std::uint64_t context, std::vector<std::string> candidates, bool numberKeysPick) {
  impl_->toIBus([context, candidates = std::move(candidates), numberKeysPick](Impl& i) {
    IBusEngine* e = i.engine(context);
    auto* s = e ? i.state(e) : nullptr;
    if (!s || !s->focused || s->isPrivate) return;
    if (candidates.empty()) return i.hideCandidates(e, *s);
    const auto n = static_cast<guint>(std::min<std::size_t>(candidates.size(), 9));
    s->numberKeysPick = numberKeysPick;
    if (s->tableShown && s->candidates == n && s->tableTexts == candidates) return;  // shown as it is
    s->tableTexts = candidates;
    s->tableShown = true;
    IBusLookupTable* table = ibus_lookup_table_new(n, 0, FALSE, FALSE);
    for (guint k = 0; k < n; ++k) {
      ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(candidates[k].c_str()));
      ibus_lookup_table_append_label(table, ibus_text_new_from_string(std::to_string(k + 1).c_str()));
    }
    s->candidates = n;
    s->numberKeysPick = numberKeysPick;
    ibus_engine_update_lookup_table(e, table, TRUE);
  });
}

void IBusEngineHost::showAuxiliary(std::uint64_t context, std::string text) {
  impl_->toIBus([context, text = std::move(text)](Impl& i) {
    IBusEngine* e = i.engine(context);
    auto* s = e ? i.state(e) : nullptr;
    if (!s || !s->focused) return;
    if (text.empty()) ibus_engine_hide_auxiliary_text(e);
    else ibus_engine_update_auxiliary_text(e, ibus_text_new_from_string(text.c_str()), TRUE);
  });
}

void IBusEngineHost::afterEdits(std::function<void()> then) {
  if (impl_->stopped) return boost::asio::post(impl_->keyboard, std::move(then));
  impl_->toIBus([then = std::move(then)](Impl& i) mutable { boost::asio::post(i.keyboard, std::move(then)); });
}

void IBusEngineHost::setHotKey(IBusHotKey key) {
  impl_->toIBus([key](Impl& i) { i.options.hotKey = key; });
}

}  // namespace orvale::keyboard
