/*
 * Finds a window by title, tells whether it has drawn, and asks it to close, all through plain
 * Xlib calls on a display the caller opened. A caller polls FindByName and then ShowsFrame, since
 * a window can exist before its first frame.
 */
#include "XWindows.h"

#include <cstring>

#include <X11/Xutil.h>

namespace orl::x11 {

Window FindByName(Display* display, Window window, const char* name) {
  char* title = nullptr;
  if (XFetchName(display, window, &title) != 0 && title != nullptr) {
    // Xlib allocates the title, so it is freed before either way out.
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  // Stops at the first match without returning, so the child list is still freed.
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindByName(display, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

bool ShowsFrame(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  // XGetImage fails with BadMatch on an unviewable window, and the size test keeps pixel (2, 2)
  // inside.
  if (attributes.map_state != IsViewable || attributes.width < 4 || attributes.height < 4) return false;
  XImage* image = XGetImage(display, window, 2, 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // 0.2 * 255 = 51 in each channel.
  return ((pixel >> 16) & 0xff) == 51 && ((pixel >> 8) & 0xff) == 51 && (pixel & 0xff) == 51;
}

void AskToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace orl::x11
