// A Qt 5 window with one line edit, the Qt twin of `ibus_gtk_entry` for the end-to-end tests:
// it types through whatever input method Qt is given (QT_IM_MODULE=ibus: Qt's IBus module; Qt
// 5.15 has no text-input-v3 of its own). It prints "ready" once the window is shown and
// "text:<the line's text>" after every change; Escape empties it (a test's next case starts on
// the same field); SIGTERM ends it.
//
//   ibus_qt_entry
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

int qtEntryQuitPipe[2] = {-1, -1};

void qtEntrySignalled(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(qtEntryQuitPipe[1], &c, 1);
}

void qtEntryPrint(const QString& text) {
  std::printf("text:%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

struct QtEntryLine : QLineEdit {
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return clear();
    QLineEdit::keyPressEvent(event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (::pipe(qtEntryQuitPipe) != 0) return 1;
  std::signal(SIGTERM, qtEntrySignalled);
  QSocketNotifier quit(qtEntryQuitPipe[0], QSocketNotifier::Read);
  QObject::connect(&quit, &QSocketNotifier::activated, &app, &QApplication::quit);
  QtEntryLine entry;
  entry.setWindowTitle("OrvaleQtEntry");
  entry.resize(300, 40);
  QObject::connect(&entry, &QLineEdit::textChanged, &qtEntryPrint);
  entry.show();
  entry.setFocus();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
