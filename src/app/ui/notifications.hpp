#pragma once

// Desktop notifications through the session bus's notification service.

#include <string>

namespace qf {

struct Notification {
  std::string summary;
  std::string body;
  int timeout_ms = 4000;
  bool operator==(const Notification&) const = default;
};

// Shows the notification and waits for the service's reply; every failure
// (no session bus, no service, an error reply) is dropped.
void send_notification(const Notification& notification);

}  // namespace qf
