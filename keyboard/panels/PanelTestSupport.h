#pragma once
// A panel in a test as the typing face shows it: made anew at each opening, gone once it calls
// its close, over the keyboard's temporary home (suite, view model, haptics recorder).

#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::keyboard::testing {

template <class Panel>
struct PanelTest : ::testing::Test {
  int dismissals = 0;
  bool shown = true;
  ui::TestHost host{ui::Builder([this](ui::Context& c) {
    if (!shown) return ui::EmptyView();
    return c.view(Panel{vm, [this] {
                          ++dismissals;
                          shown = false;
                          host.runtime().invalidate();
                        },
                        services});
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<TypingServices> services = keyServices(t.suite);

  // Closed (if open) and opened again: a fresh panel.
  void reopen() {
    shown = false;
    host.runtime().invalidate();
    host.pump();
    shown = true;
    host.runtime().invalidate();
    host.pump();
  }
};

}  // namespace orvale::keyboard::testing
