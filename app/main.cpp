// The app's entry point. Start-up proper (settings store, session manager, UI server) comes
// with the app start-up; until then the program reports what it is and where its data lives.
#include "platform/Containers.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("orvale 0.1.0");
      return 0;
    }
  }
  const auto& paths = orvale::platform::ContainerPaths::shared();
  std::printf("Orvale 0.1.0\nData folder: %s\n", paths.home().c_str());
  std::puts("The app's start-up (settings, dictation, the user interface) is not built yet; nothing else runs.");
  return 0;
}
