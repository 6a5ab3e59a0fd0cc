/*
 * Runs a small D-Bus service on its own thread and keeps a record of the calls it gets. The
 * constructor starts the thread and waits until it has connected, registered the object and taken
 * the bus name, or has failed. From then on a GLib main loop on that thread hands requests to
 * `State::call`, which updates the shared state and replies. The accessors copy that state under
 * its mutex, so a test can read it while calls arrive. The destructor stops the loop and joins the
 * thread before freeing the loop and its context.
 */
#include "tests/support/NotificationServer.h"

#include "platform/Mutex.h"

#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace orvale::testing {

namespace {

constexpr const char* kNotificationServerPath = "/org/freedesktop/Notifications";
// Serves both as the interface name and as the bus name requested in the constructor.
constexpr const char* kNotificationServerInterface = "org.freedesktop.Notifications";
// GDBus checks incoming calls against this description before they reach `State::call`, so the
// argument types here and the format strings there must change together.
constexpr const char* kNotificationServerXML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/><arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/><arg type="s" name="spec_version" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" name="capabilities" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/><arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/><arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/><arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/><arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u" name="id"/><arg type="u" name="reason"/></signal>
    <signal name="ActionInvoked"><arg type="u" name="id"/><arg type="s" name="action_key"/></signal>
  </interface>
</node>)";

}  // namespace

// Owned jointly by the server object and its thread. The name, context and loop are set before the
// thread starts and then stay unchanged, so they are read without the lock.
struct NotificationServer::State {
  std::string serverName;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  mutable platform::Mutex mutex;
  std::vector<Notification> received ORVALE_GUARDED_BY(mutex);
  std::map<std::uint32_t, Notification> shown ORVALE_GUARDED_BY(mutex);
  std::vector<std::uint32_t> closed ORVALE_GUARDED_BY(mutex);
  int serverInformationCalls ORVALE_GUARDED_BY(mutex) = 0;
  // Starts at 1 because a `replacesId` of 0 means that nothing is replaced.
  std::uint32_t nextId ORVALE_GUARDED_BY(mutex) = 1;

  // Runs on the serving thread, one call at a time. Each branch must answer the invocation exactly
  // once, and does so after releasing the mutex, so readers never wait on bus traffic.
  static void call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    const std::string name(method);
    if (name == "GetServerInformation") {
      {
        platform::MutexLock lock(state->mutex);
        ++state->serverInformationCalls;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", state->serverName.c_str(), "Orvale tests", "1.0", "1.2"));
    } else if (name == "GetCapabilities") {
      const gchar* capabilities[] = {"body", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      const gchar** actions = nullptr;
      GVariant* hints = nullptr;
      Notification n;
      // The "&s" strings and the entries of "^a&s" still belong to `parameters`, hence the copies
      // into `n`. Only the array of pointers and the hints dictionary are ours to release, so
      // g_free is right for `actions` and g_strfreev would be wrong.
      g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &n.replacesId, &icon, &summary, &body, &actions, &hints,
                    &n.expireTimeout);
      n.appName = app;
      n.icon = icon;
      n.summary = summary;
      n.body = body;
      for (const gchar** a = actions; a != nullptr && *a != nullptr; ++a) n.actions.emplace_back(*a);
      g_free(actions);
      GVariantIter iter;
      g_variant_iter_init(&iter, hints);
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      // Each step hands out a new reference to the unwrapped value, which the loop must release;
      // the key is only borrowed.
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          n.hints[key] = g_variant_get_string(value, nullptr);
        } else {
          // Printed without type annotations: a byte of 2 becomes "0x02", a boolean "true".
          gchar* printed = g_variant_print(value, FALSE);
          n.hints[key] = printed;
          g_free(printed);
        }
        g_variant_unref(value);
      }
      g_variant_unref(hints);
      {
        // From a fresh server, a call replacing 0 gets id 1 and one replacing 1 keeps it. Once 1
        // is closed, a call replacing 1 gets id 2. The id is set before the copies are stored, so
        // both records carry it.
        platform::MutexLock lock(state->mutex);
        // A known id is replaced in place; any other gets a new one.
        n.id = n.replacesId != 0 && state->shown.contains(n.replacesId) ? n.replacesId : state->nextId++;
        state->received.push_back(n);
        state->shown[n.id] = n;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
    } else if (name == "CloseNotification") {
      std::uint32_t id = 0;
      g_variant_get(parameters, "(u)", &id);
      bool wasShown = false;
      {
        // The id is noted even if nothing was shown under it: closing 1 twice records it twice but
        // sends one signal.
        platform::MutexLock lock(state->mutex);
        wasShown = state->shown.erase(id) > 0;
        state->closed.push_back(id);
      }
      if (wasShown)  // reason 3: closed by a call to CloseNotification
        g_dbus_connection_emit_signal(connection, nullptr, path, interface, "NotificationClosed",
                                      g_variant_new("(uu)", id, 3u), nullptr);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }
};

// If start-up fails, the destructor will not run, so the constructor itself joins the thread and
// frees the loop and context before throwing.
NotificationServer::NotificationServer(const std::string& address, std::string serverName)
    : state_(std::make_shared<State>()) {
  state_->serverName = std::move(serverName);
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  std::promise<std::string> ready;  // "" once serving, else why not
  auto started = ready.get_future();
  thread_ = std::thread([state = state_, address, &ready] {
    // Must precede the registration below, since GDBus delivers an object's calls to the context
    // that is the thread's default at that moment.
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    // Call at most once: a promise takes a single value. The GError text is appended when there is
    // one.
    auto fail = [&](const std::string& what) {
      ready.set_value(what + (error != nullptr ? std::string(": ") + error->message : std::string()));
      if (error != nullptr) g_error_free(error);
    };
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
      fail("cannot connect to " + address);
      g_main_context_pop_thread_default(state->context);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationServerXML, nullptr);
    const GDBusInterfaceVTable vtable{&State::call, nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that sees the name taken also finds the
    // object.
    const guint registration = g_dbus_connection_register_object(connection, kNotificationServerPath,
                                                                 node->interfaces[0], &vtable, state.get(), nullptr, &error);
    GVariant* reply = nullptr;
    if (registration != 0)
      reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "RequestName",
                                          g_variant_new("(su)", kNotificationServerInterface, 4u),  // do not queue
                                          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 owner = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &owner);
      g_variant_unref(reply);
    }
    // 1 means this connection now owns the name. If another one holds it, the reply is 3 with no
    // GError, so the message carries no further detail.
    if (registration == 0 || owner != 1) {
      fail(registration == 0 ? "cannot serve the notifications object" : "cannot take the notifications name");
    } else {
      ready.set_value("");
      g_main_loop_run(state->loop);
    }
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(state->context);
  });
  const std::string problem = started.get();
  if (!problem.empty()) {
    thread_.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
    throw std::runtime_error("the notification server did not start: " + problem);
  }
}

NotificationServer::~NotificationServer() {
  // Quitting through the context works even if the thread has reported ready but not yet entered
  // the loop: the request stays pending until the loop runs. A direct quit at that point would be
  // lost.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  thread_.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// Returns a snapshot; later calls do not change it.
std::vector<NotificationServer::Notification> NotificationServer::received() const {
  platform::MutexLock lock(state_->mutex);
  return state_->received;
}

std::map<std::uint32_t, NotificationServer::Notification> NotificationServer::shown() const {
  platform::MutexLock lock(state_->mutex);
  return state_->shown;
}

std::vector<std::uint32_t> NotificationServer::closed() const {
  platform::MutexLock lock(state_->mutex);
  return state_->closed;
}

int NotificationServer::serverInformationCalls() const {
  platform::MutexLock lock(state_->mutex);
  return state_->serverInformationCalls;
}

}  // namespace orvale::testing
