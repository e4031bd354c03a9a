/*
 * Shows one desktop notification through libnotify, initialising the library when that has not
 * happened yet, and releases the notification object and any reported error before returning.
 */
#include "app/ui/notifications.hpp"

#include <libnotify/notify.h>

namespace qf {

void send_notification(const Notification& notification) {
  if (!notify_is_initted() && !notify_init("quillfern")) return;
  NotifyNotification* n =
      notify_notification_new(notification.summary.c_str(), notification.body.c_str(), nullptr);
  if (n == nullptr) return;
  notify_notification_set_timeout(n, notification.timeout_ms);
  GError* error = nullptr;
  (void)notify_notification_show(n, &error);
  if (error != nullptr) g_error_free(error);
  g_object_unref(G_OBJECT(n));
}

}  // namespace qf
