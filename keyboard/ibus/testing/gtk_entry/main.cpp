// A GTK 3 window with one text entry, for the end-to-end test of typing into other apps: it
// types through whatever input method GTK is given (GTK_IM_MODULE=ibus). It prints "ready" once
// the window is on the screen (without a window manager the test gives it the focus) and "text:<the entry's text>" after every change; SIGUSR1 saves the window
// as a PNG at the path given as its one argument and prints "saved"; SIGUSR2 sets the entry's
// text 500 times at once, each a different line of 3,900 characters (a burst of surrounding
// texts for the input method), then empties it and prints "burst"; Escape empties it (a test's
// next case starts on the same entry); SIGTERM ends it.
//
//   ibus_gtk_entry <screenshot.png>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

GtkWidget* gtkEntryWindow = nullptr;
const char* gtkEntryShotPath = nullptr;
bool gtkEntryBursting = false;  // its texts are not printed

void gtkEntryChanged(GtkEditable* editable, gpointer) {
  if (gtkEntryBursting) return;
  std::printf("text:%s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
  std::fflush(stdout);
}

gboolean gtkEntryMapped(GtkWidget*, GdkEvent*, gpointer) {
  static bool told = false;
  if (!told) {
    told = true;
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return FALSE;
}

// Reads the window back from the X server once the entry's last frame is on it.
gboolean gtkEntrySave(gpointer) {
  GdkWindow* w = gtk_widget_get_window(gtkEntryWindow);
  gdk_display_sync(gdk_window_get_display(w));
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  const bool saved = shot && gdk_pixbuf_save(shot, gtkEntryShotPath, "png", nullptr, nullptr);
  if (shot) g_object_unref(shot);
  std::printf(saved ? "saved\n" : "not saved\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void gtkEntryPainted(GdkFrameClock* clock, gpointer) {
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(gtkEntryPainted), nullptr);
  // Idle comes after the frame's drawing has been flushed to the server.
  g_idle_add_full(G_PRIORITY_LOW, gtkEntrySave, nullptr, nullptr);
}

// The last commit may not be drawn yet when the signal comes: the picture is taken after a
// frame painted from now on, so it shows the text the entry holds.
gboolean gtkEntryShot(gpointer) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(gtkEntryWindow);
  g_signal_connect(clock, "after-paint", G_CALLBACK(gtkEntryPainted), nullptr);
  gtk_widget_queue_draw(gtkEntryWindow);
  return G_SOURCE_CONTINUE;
}

gboolean gtkEntryBurst(gpointer entry) {
  std::string line(3'900, 'x');
  gtkEntryBursting = true;
  for (int i = 0; i < 500; ++i) {
    line[static_cast<std::size_t>(i)] = 'a' + static_cast<char>(i % 26);
    gtk_entry_set_text(GTK_ENTRY(entry), line.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), i);
  }
  gtkEntryBursting = false;
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  std::printf("burst\n");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean gtkEntryKey(GtkWidget* entry, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  return TRUE;
}

gboolean gtkEntryQuit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ibus_gtk_entry <screenshot.png>\n");
    return 2;
  }
  gtkEntryShotPath = argv[1];
  gtkEntryWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(gtkEntryWindow), "OrvaleEntry");
  gtk_window_set_default_size(GTK_WINDOW(gtkEntryWindow), 300, 60);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_set_border_width(GTK_CONTAINER(gtkEntryWindow), 12);
  gtk_container_add(GTK_CONTAINER(gtkEntryWindow), entry);
  g_signal_connect(gtkEntryWindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(gtkEntryWindow, "map-event", G_CALLBACK(gtkEntryMapped), nullptr);
  g_signal_connect(entry, "changed", G_CALLBACK(gtkEntryChanged), nullptr);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(gtkEntryKey), nullptr);
  g_unix_signal_add(SIGUSR1, gtkEntryShot, nullptr);
  g_unix_signal_add(SIGUSR2, gtkEntryBurst, entry);
  g_unix_signal_add(SIGTERM, gtkEntryQuit, nullptr);
  gtk_widget_show_all(gtkEntryWindow);
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
