// Serves a page of shared components through the web renderer for the browser test: prints
// its address on the first line and runs until killed.

#include "core/ui/AppTheme.h"
#include "core/ui/ButtonStyles.h"
#include "core/ui/Waveforms.h"
#include "platform/Clock.h"
#include "platform/ShutdownAtExit.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <iostream>

using namespace orvale;
using namespace orvale::ui;

namespace {

struct DemoPage {
  Node body(Context& ctx) const {
    auto enabled = ctx.state<bool>("enabled", false);
    auto taps = ctx.state<int>("taps", 0);
    auto name = ctx.state<std::string>("name", "");
    auto ticks = ctx.state<int>("ticks", 0);
    return NavigationStack(
        Form({Section({Toggle("Enabled", enabled.binding()).accessibilityIdentifier("demo.toggle"),
                       Text(enabled.get() ? "Switched on" : "Switched off").accessibilityIdentifier("demo.toggleState")},
                      "Switches"),
              Section({styled(Button([taps] { taps.set(taps.get() + 1); }, Text("Tap me"))
                                  .accessibilityIdentifier("demo.button"),
                              PrimaryButtonStyle{false}),
                       HStack({ctx.view(ModeBadge{"bolt.fill", "Power", Color::named("orange")}),
                               ctx.view(ModeBadge{"lock.shield", "Private", Color::named("green")}), Spacer()}),
                       HStack({ctx.view(ThemedStatItem{"mic.fill", std::to_string(taps.get()), "Taps"}),
                               ctx.view(ThemedStatItem{"clock", "12m", "Saved"})}),
                       Text("Taps: " + std::to_string(taps.get())).accessibilityIdentifier("demo.taps")},
                      "Buttons"),
              Section({TextField("Your name", name.binding()).textFieldStyle("roundedBorder").accessibilityIdentifier("demo.name"),
                       Text("Hello, " + name.get()).accessibilityIdentifier("demo.greeting"),
                       Text("Tick " + std::to_string(ticks.get())).monospacedDigit().accessibilityIdentifier("demo.tick")},
                      "Typing"),
              Section({ctx.view(MirroredBarWaveformView{20, AppTheme::accent(), enabled.get(), 0.4, std::nullopt, 300, 60}),
                       ctx.view(SpectrumWaveformView{24, AppTheme::accent(), enabled.get(), std::nullopt, 300, 60})},
                      "Waveforms")})
            .navigationTitle("Components")
            .onTimer(0.05, [ticks] { ticks.set(ticks.get() + 1); }));
  }
};

// A long list made from data: the page builds rows as it scrolls.
struct LazyPage {
  Node body(Context& ctx) const {
    auto picked = ctx.state<std::string>("picked", "none");
    return VStack({Text("Picked " + picked.get()).accessibilityIdentifier("lazy.picked"),
                   ScrollView(LazyVStack({ForEach(5000,
                                                  [picked](std::size_t i) {
                                                    auto name = "Item " + std::to_string(i);
                                                    return Button([picked, name] { picked.set(name); }, Text(name))
                                                        .buttonStyle("plain")
                                                        .frame(std::nullopt, 40, "leading")
                                                        .accessibilityIdentifier("lazy.row." + std::to_string(i))
                                                        .id(std::to_string(i));
                                                  })},
                                         0, "leading"),
                              "vertical", 400)
                       .accessibilityIdentifier("lazy.scroll")},
                  8, "leading")
        .padding();
  }
};

}  // namespace

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  const std::string mode = argc > 1 ? argv[1] : "";
  Runtime runtime(
      [mode](Context& c) { return mode == "--lazy" ? c.view(LazyPage{}) : c.view(DemoPage{}); }, loop.get_executor(), clock);
  if (mode == "--dark") runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}
