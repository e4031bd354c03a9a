#include "app/ui/notifications.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf {
namespace {

TEST(Notifications, NoSessionBusIsNoError) {
  // A bus address that leads nowhere, and no display to start a bus from.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillfern-test-bus", 1);
  ::unsetenv("DISPLAY");
  send_notification({"quillfern", "Download failed: x", 4000});
  send_notification({"quillfern", "Download complete: y", 4000});
  SUCCEED();
}

}  // namespace
}  // namespace qf
