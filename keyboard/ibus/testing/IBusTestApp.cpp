/*
 * Plays one app's text field as an IBus client: it keeps the text as Unicode scalars with a
 * cursor, changes both when the engine commits, deletes or forwards a key, and reports the result
 * back as surrounding text. Signals land on a GLib context of the app's own, so an edit takes
 * effect only while something turns that context, which pump and press do. Both also turn the
 * keyboard's loop, since app and keyboard can share one thread. A test presses keys, pumps until
 * its condition holds, then reads the text.
 */
#include "keyboard/ibus/testing/IBusTestApp.h"

#include "platform/text/Text.h"

#include <ibus.h>

#include <stdexcept>
#include <thread>

namespace orvale::keyboard::testing {

namespace text = platform::text;

namespace {

// Makes the app's GLib context the thread's default while libibus calls are made, so replies
// and signals arrive on it.
struct IBusTestThreadDefault {
  GMainContext* c;
  // Pushes and pops must nest on one thread, so this is used only as a scoped local. It takes no
  // reference: the context has to outlive the scope.
  explicit IBusTestThreadDefault(GMainContext* c) : c(c) { g_main_context_push_thread_default(c); }
  ~IBusTestThreadDefault() { g_main_context_pop_thread_default(c); }
};

}  // namespace

// The private context is the default before the bus is made, and the handlers are connected before
// focus is taken, so no signal that follows the focus is missed.
IBusTestApp::IBusTestApp(boost::asio::io_context& loop, Options options) : loop_(loop), options_(std::move(options)) {
  glib_ = g_main_context_new();
  IBusTestThreadDefault scope(glib_);
  ibus_init();
  bus_ = ibus_bus_new();
  if (!ibus_bus_is_connected(bus_)) throw std::runtime_error("the test app cannot reach the private IBus daemon");
  context_ = ibus_bus_create_input_context(bus_, options_.client.c_str());
  if (!context_) throw std::runtime_error("the daemon made no input context");
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast. The app travels as user data, so it must stay at its address while the context can
  // still signal.
  g_signal_connect(context_, "commit-text", G_CALLBACK(+[](IBusInputContext*, IBusText* t, gpointer p) {
                     static_cast<IBusTestApp*>(p)->commit(t->text);
                   }),
                   this);
  g_signal_connect(context_, "delete-surrounding-text", G_CALLBACK(+[](IBusInputContext*, gint offset, guint n, gpointer p) {
                     static_cast<IBusTestApp*>(p)->deleteSurrounding(offset, n);
                   }),
                   this);
  g_signal_connect(context_, "forward-key-event", G_CALLBACK(+[](IBusInputContext*, guint keyval, guint, guint state, gpointer p) {
                     static_cast<IBusTestApp*>(p)->forwarded(keyval, state);
                   }),
                   this);
  g_signal_connect(context_, "update-lookup-table", G_CALLBACK(+[](IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer p) {
                     auto* app = static_cast<IBusTestApp*>(p);
                     ++app->tableMessages;
                     app->candidates.clear();
                     for (guint i = 0, n = ibus_lookup_table_get_number_of_candidates(table); i < n; ++i)
                       app->candidates.push_back(ibus_lookup_table_get_candidate(table, i)->text);
                     app->candidatesVisible = visible;
                   }),
                   this);
  g_signal_connect(context_, "hide-lookup-table", G_CALLBACK(+[](IBusInputContext*, gpointer p) {
                     // Hiding drops only the flag; the last candidates stay readable.
                     ++static_cast<IBusTestApp*>(p)->tableMessages;
                     static_cast<IBusTestApp*>(p)->candidatesVisible = false;
                   }),
                   this);
  g_signal_connect(context_, "update-auxiliary-text", G_CALLBACK(+[](IBusInputContext*, IBusText* t, gboolean visible, gpointer p) {
                     auto* app = static_cast<IBusTestApp*>(p);
                     app->auxiliary = t->text;
                     app->auxiliaryVisible = visible;
                   }),
                   this);
  g_signal_connect(context_, "hide-auxiliary-text", G_CALLBACK(+[](IBusInputContext*, gpointer p) {
                     static_cast<IBusTestApp*>(p)->auxiliaryVisible = false;
                   }),
                   this);
  guint caps = IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_AUXILIARY_TEXT | IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_FOCUS;
  if (options_.surroundingText) caps |= IBUS_CAP_SURROUNDING_TEXT;
  ibus_input_context_set_capabilities(context_, caps);
  ibus_input_context_set_content_type(context_, options_.purpose, options_.hints);
  ibus_input_context_focus_in(context_);
  // IBus gives a field that gets focus the engine in use; only the first app picks it.
  IBusEngineDesc* engine = ibus_input_context_get_engine(context_);
  if (!engine || options_.engine != ibus_engine_desc_get_name(engine))
    ibus_input_context_set_engine(context_, options_.engine.c_str());
  // The engine asks for the surrounding text when it gets focus; the app answers.
  if (options_.surroundingText) {
    // The result is not looked at: if the engine has not asked by the time limit, the text is sent
    // all the same.
    pump([this] { return ibus_input_context_needs_surrounding_text(context_) != FALSE; });
    sendSurrounding();
  }
  settle(std::chrono::milliseconds(100));
}

// The context is destroyed first and the queue drained after it, while the GLib context still
// exists. The inner block ends before the last unref so that the pop still has a live context.
IBusTestApp::~IBusTestApp() {
  {
    IBusTestThreadDefault scope(glib_);
    if (context_) {
      ibus_proxy_destroy(IBUS_PROXY(context_));
      g_object_unref(context_);
    }
    if (bus_) g_object_unref(bus_);
    while (g_main_context_iteration(glib_, FALSE)) {
    }
  }
  g_main_context_unref(glib_);
}

// Turns the app's context, then the keyboard's loop, then asks `done`, and checks the clock last,
// so even a zero limit gives one full turn. Returns false when time runs out.
bool IBusTestApp::pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    {
      IBusTestThreadDefault scope(glib_);
      while (g_main_context_iteration(glib_, FALSE)) {
      }
    }
    // An io_context that ran out of work is stopped, and poll would return at once without this
    // restart.
    loop_.restart();
    loop_.poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void IBusTestApp::settle(std::chrono::milliseconds d) {
  pump([] { return false; }, d);
}

// Sends the press, waits for the engine's answer, sends the release, and types the key itself if
// the engine did not take it.
bool IBusTestApp::press(unsigned keyval, unsigned modifiers) {
  gboolean taken = FALSE;
  // A blocking call works only when the keyboard is not on this thread's loop; otherwise it would
  // stall the very loop that has to produce the answer.
  if (options_.keyboardElsewhere) {
    IBusTestThreadDefault scope(glib_);
    taken = ibus_input_context_process_key_event(context_, keyval, 0, modifiers);
  } else {
    // The answer arrives on a context of its own, as a sync call's does; when it comes, what the
    // engine sent before it is taken, and what it sends after waits on the app's context for
    // `pump`.
    struct Answer {
      IBusTestApp* app;
      bool done = false;
      gboolean taken = FALSE;
    } answer{this};
    GMainContext* answers = g_main_context_new();
    {
      IBusTestThreadDefault scope(answers);
      ibus_input_context_process_key_event_async(
          context_, keyval, 0, modifiers, -1, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer p) {
            auto* a = static_cast<Answer*>(p);
            a->taken = ibus_input_context_process_key_event_async_finish(IBUS_INPUT_CONTEXT(source), result, nullptr);
            a->done = true;
            // What the engine sent before its answer is in: the app takes it now.
            IBusTestThreadDefault scope(a->app->glib_);
            // Text committed ahead of a passed key must be in the field before `forwarded` below
            // adds that key, or the two would land swapped.
            while (g_main_context_iteration(a->app->glib_, FALSE)) {
            }
          },
          &answer);
    }
    // There is no time limit here: the callback writes to `answer` on this stack frame, so the
    // wait cannot end before it has run.
    while (!answer.done) {
      g_main_context_iteration(answers, FALSE);
      if (answer.done) break;
      loop_.restart();
      loop_.poll();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    g_main_context_unref(answers);
    taken = answer.taken;
  }
  {
    IBusTestThreadDefault scope(glib_);
    // The release's answer changes nothing here: it is not waited for.
    ibus_input_context_process_key_event_async(context_, keyval, 0, modifiers | IBUS_RELEASE_MASK, -1, nullptr, nullptr,
                                               nullptr);
  }
  if (!taken) {
    // Counts Ctrl shortcuts too, though only plain and shifted keys go on to change the text.
    ++passedKeys;
    // The app types what the engine passed on, as a toolkit would.
    if (modifiers == 0 || modifiers == IBUS_SHIFT_MASK) forwarded(keyval, 0);
  }
  return taken != FALSE;
}

void IBusTestApp::type(std::string_view t) {
  for (char32_t c : text::toScalars(t)) {
    const guint keyval = c == U' ' ? IBUS_KEY_space : ibus_unicode_to_keyval(c);
    press(keyval, 0);
  }
}

void IBusTestApp::focusIn() {
  IBusTestThreadDefault scope(glib_);
  ibus_input_context_focus_in(context_);
}

void IBusTestApp::focusOut() {
  IBusTestThreadDefault scope(glib_);
  ibus_input_context_focus_out(context_);
}

void IBusTestApp::setText(std::string t) {
  text_ = text::toScalars(t);
  cursor_ = text_.size();
  sendSurrounding();
}

std::string IBusTestApp::text() const { return text::fromScalars(text_); }

// Leaves the reporting to the caller, so that one edit sends one text.
void IBusTestApp::insertAtCursor(const std::u32string& s) {
  text_.insert(cursor_, s);
  cursor_ += s.size();
}

void IBusTestApp::commit(const char* t) {
  lastEditAt = std::chrono::steady_clock::now();
  commits.emplace_back(t ? t : "");
  insertAtCursor(text::toScalars(t ? t : ""));
  sendSurrounding();
}

void IBusTestApp::deleteSurrounding(int offset, unsigned n) {
  lastEditAt = std::chrono::steady_clock::now();
  ++deletions;
  const long from = static_cast<long>(cursor_) + offset;
  // A range that starts outside the text changes nothing and sends no report, but it has already
  // been counted as a deletion.
  if (from < 0) return;
  const auto at = static_cast<std::size_t>(from);
  if (at > text_.size()) return;
  const std::size_t count = std::min<std::size_t>(n, text_.size() - at);
  text_.erase(at, count);
  // A cursor past the range moves back by what went; one inside it lands on the range's start.
  // With "teh ", cursor 4, offset -3 and n 2, scalars 1 and 2 go, "t " is left and the cursor
  // becomes 1 + 3 - 2 = 2.
  if (cursor_ > at) cursor_ = at + (cursor_ - at > count ? cursor_ - at - count : 0);
  sendSurrounding();
}

// Handles both the keys the engine forwards and those `press` saw passed on, so `forwardedKeys`
// lists the two together.
void IBusTestApp::forwarded(unsigned keyval, unsigned state) {
  if ((state & IBUS_RELEASE_MASK) != 0) return;
  lastEditAt = std::chrono::steady_clock::now();
  if (const gchar* name = ibus_keyval_name(keyval)) forwardedKeys.emplace_back(name);
  switch (keyval) {
    case IBUS_KEY_BackSpace:
      if (cursor_ > 0) {
        // A toolkit deletes one character (grapheme cluster) for BackSpace.
        const std::string before = text::fromScalars(std::u32string_view(text_).substr(0, cursor_));
        // One character can be several scalars: a family emoji of three people and two joiners
        // takes five off both the text and the cursor.
        const std::size_t scalars = text::toScalars(text::suffix(before, 1)).size();
        text_.erase(cursor_ - scalars, scalars);
        cursor_ -= scalars;
      }
      break;
    case IBUS_KEY_Return:
      if (options_.multiLine) insertAtCursor(U"\n");
      else ++activations;
      break;
    case IBUS_KEY_Left: if (cursor_ > 0) --cursor_; break;
    case IBUS_KEY_Right: if (cursor_ < text_.size()) ++cursor_; break;
    default:
      // Keys without a character give 0 and control characters lie below 0x20, so neither enters
      // the text.
      if (gunichar u = ibus_keyval_to_unicode(keyval); u >= 0x20) insertAtCursor(std::u32string(1, static_cast<char32_t>(u)));
      break;
  }
  // Sent even when the key changed nothing, such as BackSpace at the start.
  sendSurrounding();
}

// The cursor goes out in scalars, not bytes, and is passed as the anchor too, so the field reports
// no selection.
void IBusTestApp::sendSurrounding() {
  if (!options_.surroundingText || !context_) return;
  IBusTestThreadDefault scope(glib_);
  const std::string t = text();
  ibus_input_context_set_surrounding_text(context_, ibus_text_new_from_string(t.c_str()), static_cast<guint>(cursor_),
                                          static_cast<guint>(cursor_));
}

}  // namespace orvale::keyboard::testing
