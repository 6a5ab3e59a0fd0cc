#pragma once
// What every demo host of the browser tests does around its screen: settings that log nothing,
// and the screen drawn dark on a loopback page whose address goes to the test on stdout.

#include "app/persistence/SharedSettings.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <iostream>
#include <memory>

namespace orvale::testing {

inline std::shared_ptr<SharedSettings> quietDemoSettings(platform::Clock& clock, TranscriptionHistoryStore* history = nullptr) {
  SharedSettings::Dependencies deps;
  deps.clock = &clock;
  deps.history = history;
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  return std::make_shared<SharedSettings>(std::move(deps));
}

// Serves until the test ends the host.
inline void serveDarkDemoPage(ui::Runtime& runtime, boost::asio::io_context& loop) {
  runtime.setColorScheme(ui::ColorScheme::dark);
  ui::WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}

}  // namespace orvale::testing
