// The app's side of a Live Activity, as a second process for the widget's tests.
//   widget_activity_child HOME request TYPE ATTRIBUTES STATE   (prints the id)
//   widget_activity_child HOME update ID STATE
//   widget_activity_child HOME end ID STATE                     (immediate dismissal)
// Exit status 0 on success, 2 on bad arguments, 4 when the centre refused.

#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/ShutdownAtExit.h"
#include "platform/activities/ActivityCenter.h"

#include <boost/asio/io_context.hpp>

#include <iostream>
#include <string>

using namespace orvale::platform;

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  if (argc < 5) return 2;
  const std::string command = argv[2];
  try {
    ContainerPaths paths(argv[1]);
    const auto container = paths.appGroupContainer("group.marrowfield.orvale");
    boost::asio::io_context loop;
    auto notifications = DarwinNotificationCenter::forAppGroup(paths, "group.marrowfield.orvale", loop.get_executor());
    ActivityCenter center(container, [&notifications](const std::string& name) { notifications->post(name); });
    if (command == "request" && argc == 6) {
      std::cout << center.request(argv[3], argv[4], argv[5]) << "\n";
    } else if (command == "update" && argc == 5) {
      center.update(argv[3], argv[4]);
    } else if (command == "end" && argc == 5) {
      center.end(argv[3], argv[4], ActivityDismissalPolicy::immediate);
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "widget_activity_child: " << e.what() << "\n";
    return 4;
  }
  return 0;
}
