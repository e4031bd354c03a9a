// Notifications on a real session bus of their own (dbus-run-session): a
// stand-in notification service answers, and dbus-monitor sees the call.

#include "app/ui/notifications.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/support/child.hpp"
#include "app/support/harness.hpp"

namespace qf {
namespace {

using namespace std::chrono_literals;

// GDBus checks calls against these signatures, so on_method's reply tuples must match the out
// arguments: one u for Notify, one as for GetCapabilities, four s for GetServerInformation.
constexpr const char* kServiceXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

// One handler answers every method in the XML, picked by name. Each branch replies exactly once,
// because a caller that waits would otherwise block until its own timeout. The arguments are
// ignored: the test reads them from the monitor's log instead.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  const std::string name(method);
  if (name == "Notify") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  } else if (name == "GetCapabilities") {
    // An empty array has no element to infer a type from, hence the @as annotation; the trailing
    // comma makes it a one-element tuple.
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@as [],)"));
  } else {
    // Only GetServerInformation can get here, as GDBus dispatches no method that the XML does not
    // declare.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
  }
}

// The stand-in notification service, run inside the session that NotificationBus starts.
TEST(NotifyHelper, Serve) {
  // The helpers are ordinary tests of this binary, so a plain run of the suite must skip them; the
  // script sets the variable for the one process that should serve.
  if (std::getenv("QF_NOTIFY_SERVE") == nullptr) GTEST_SKIP() << "only run by NotificationBus";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServiceXml, nullptr);
  ASSERT_NE(node, nullptr);
  const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
  ASSERT_GT(g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, nullptr, nullptr, nullptr),
            0u);
  // The name is requested after the object is registered, so once the script sees it owned, a
  // Notify call finds its handler.
  const guint owner = g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Normally the script's kill ends the process inside g_main_loop_run; the releases after the
  // loop run only when this timer fires.
  g_timeout_add_seconds(
      120,  // a bound only: the session's script ends the service when it is done
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

TEST(NotifyHelper, SendOne) {
  if (std::getenv("QF_NOTIFY_SEND") == nullptr) GTEST_SKIP() << "only run by NotificationBus";
  // The text and the 4000 ms must stay equal to what the script greps for and the expectations
  // below look for.
  send_notification({"quillfern", "Download complete: Some Channel", 4000});
}

TEST(NotificationBus, MonitorSeesNotifyWithSummaryBodyAndTimeout) {
  const testing::TempDir temp("qf-dbus");
  const std::filesystem::path& dir = temp.path();
  const std::string monitor_log = (dir / "monitor.txt").string();
  // Holds the number rather than "self", which the shell's child would resolve to its own
  // executable. The link stays valid because this process waits for the script.
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
  // Every wait is on a condition, bounded: the name owned, the monitor attached (its own
  // NameLost is the last thing it prints on becoming a monitor), the call seen.
  const std::string script =
      "QF_NOTIFY_SERVE=1 " + self +
      " --gtest_filter=NotifyHelper.Serve >/dev/null 2>&1 & srv=$!\n"
      "timeout 60 gdbus wait --session org.freedesktop.Notifications\n"
      "dbus-monitor --session \"interface='org.freedesktop.Notifications',member='Notify'\" > '" +
      monitor_log +
      "' 2>/dev/null & mon=$!\n"
      "i=0; while ! grep -q NameLost '" +
      monitor_log +
      "' && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
      "QF_NOTIFY_SEND=1 " +
      self +
      " --gtest_filter=NotifyHelper.SendOne >/dev/null 2>&1\n"
      "i=0; while ! grep -q 'int32 4000' '" +
      monitor_log +
      "' && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
      "kill $mon $srv\n";
  testing::ChildOptions options;
  options.cwd = dir;
  options.stderr_file = dir / "stderr.txt";
  const pid_t pid = testing::start_child({"dbus-run-session", "--", "sh", "-c", script}, options);
  ASSERT_GT(pid, 0);
  // Above the script's own bounds: 60 s for the name plus two loops of 600 sleeps of 0.1 s make
  // about 180 s.
  const auto status = testing::wait_child(pid, 240s);
  if (!status) testing::stop_child(pid);
  // The timeout is Notify's last argument, so once the script has found it, the strings before it
  // are in the log too.
  const std::string log = testing::read_file(monitor_log);
  EXPECT_THAT(log, ::testing::HasSubstr("member=Notify"));
  EXPECT_THAT(log, ::testing::HasSubstr("string \"quillfern\""));
  EXPECT_THAT(log, ::testing::HasSubstr("string \"Download complete: Some Channel\""));
  EXPECT_THAT(log, ::testing::HasSubstr("int32 4000"));
}

}  // namespace
}  // namespace qf
