#include "app/support/x11/close_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace qf::testing {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Xlib's default handler ends the process on an error such as a window already gone.
bool x_error_seen = false;

int note_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;
  return 0;
}

}  // namespace

bool close_window_politely(const std::string& display_name, const std::string& window_id) {
  unsigned long id = 0;
  const char* end = window_id.data() + window_id.size();
  if (window_id.empty() || std::from_chars(window_id.data(), end, id).ptr != end) return false;
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
  if (!display) return false;
  const Window window = id;
  x_error_seen = false;
  const auto previous = XSetErrorHandler(note_x_error);
  const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
  // A window manager asks only a window that lists the protocol; others it would destroy.
  Atom* listed = nullptr;
  int count = 0;
  bool takes_part = false;
  if (XGetWMProtocols(display.get(), window, &listed, &count) != 0) {
    takes_part = std::find(listed, listed + count, delete_window) != listed + count;
    XFree(listed);
  }
  Status sent = 0;
  if (takes_part) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // No event mask: the server hands it to the client that made the window.
    sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
  }
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return takes_part && sent != 0 && !x_error_seen;
}

}  // namespace qf::testing
