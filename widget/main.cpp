// The widget extension's entry point: runs the widget bundle in the widget host for the data
// folder's app group and serves the page that stands in for the home screen, the lock screen,
// the Dynamic Island and the controls, on loopback, with its token.
//
//   orvale-widget [--port N]
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/desktop/URLOpener.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"
#include "platform/widgets/WidgetHost.h"
#include "widget/OrvaleWidgetBundle.h"
#include "widget/WidgetLiterals.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace orvale;

constexpr const char* kUsage = "usage: orvale-widget [--port N]\n";

std::optional<std::uint16_t> parsePort(int argc, char** argv) {
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      std::string v = argv[++i];
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) {
        std::cerr << "orvale-widget: --port takes a number from 0 to 65535, not \"" << v << "\"\n";
        return std::nullopt;
      }
      port = static_cast<std::uint16_t>(n);
    } else {
      std::cerr << "orvale-widget: unknown argument \"" << a << "\"\n" << kUsage;
      return std::nullopt;
    }
  }
  return port;
}

int run(std::uint16_t port) {
  std::signal(SIGPIPE, SIG_IGN);
  auto& paths = platform::ContainerPaths::shared();
  fs::path container;
  std::unique_ptr<platform::DarwinNotificationCenter> notifications;
  auto executor = platform::MainLoop::executor();
  try {
    container = paths.appGroupContainer(widget::literals::appGroupIdentifier);
    paths.ensureAppGroupFolders(widget::literals::appGroupIdentifier);
    notifications = platform::DarwinNotificationCenter::forAppGroup(paths, widget::literals::appGroupIdentifier, executor);
  } catch (const platform::PrivateFolderError& e) {
    std::cerr << "orvale-widget: " << e.advice() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "orvale-widget: the data folder " << paths.home() << " cannot be used: " << e.what() << "\n";
    return 1;
  }

  platform::widgets::WidgetHost host(widget::OrvaleWidgetBundle::make(paths),
                                     {executor, &platform::Clock::system(), notifications.get(), container});
  ui::Runtime runtime([&host](ui::Context& c) { return host.page(c); }, executor);
  runtime.setColorScheme(ui::ColorScheme::dark);

  // Touches open the app through its URL socket (or start it); the widget opens nothing else.
  // The app is found beside this program (installed), in the build folder's app/ (built), or on PATH.
  auto findProgram = [](std::string_view name) -> std::optional<fs::path> {
    const auto here = platform::Bundle::programFolder();
    for (const auto& candidate : {here / name, here.parent_path() / "app" / name})
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return platform::URLOpener::findOnPath(name);
  };
  platform::URLOpener opener(executor, {container, [] { return std::set<std::string>{}; }, nullptr, findProgram, nullptr,
                                        platform::URLOpener::xdgOpenTimeout, nullptr, {}});
  runtime.environment().openURL = [&opener, executor](const std::string& url) {
    asio::co_spawn(executor, opener.open(url), asio::detached);
    return true;
  };

  ui::WebServer::Options web;
  web.port = port;
  ui::WebServer server(runtime, web);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "orvale-widget: the page cannot be served on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  host.start();
  runtime.render();

  // The address with its token goes to the terminal only.
  std::printf("Orvale widgets are running at %s\n", server.url().c_str());
  std::fflush(stdout);

  asio::signal_set signals(platform::MainLoop::context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    server.stop();
    platform::MainLoop::stop();
  });
  platform::MainLoop::run();
  // Let the operations cancelled above finish before their objects go.
  platform::MainLoop::context().restart();
  platform::MainLoop::context().poll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ShutdownAtExit shutdownAtExit;  // the pool and the main loop end before static objects go
  auto port = parsePort(argc, argv);
  if (!port) return 2;
  return run(*port);
}
