// A small X11 helper for the run and test scripts, which drive the program on a
// private X server with no window manager:
//   xwin wait NAME [SECONDS]  waits until a window titled NAME is viewable and has
//                             drawn a frame (its corner shows the scene's dark
//                             grey background); prints the window id
//   xwin close ID             asks the window to close as its close button would
//                             (a WM_DELETE_WINDOW client message)
// Exit status 0 on success, 1 on a time-out or error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window FindByName(Display* display, Window window, const char* name) {
  char* title = nullptr;
  if (XFetchName(display, window, &title) != 0 && title != nullptr) {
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
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindByName(display, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

// The scene clears to 0.2 grey; any other colour in the corner means no frame yet.
bool ShowsFrame(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  if (attributes.map_state != IsViewable || attributes.width < 4 || attributes.height < 4) return false;
  XImage* image = XGetImage(display, window, 2, 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  const unsigned long r = (pixel >> 16) & 0xff;
  const unsigned long g = (pixel >> 8) & 0xff;
  const unsigned long b = pixel & 0xff;
  return r == 51 && g == 51 && b == 51;
}

int Wait(Display* display, const char* name, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Window window = FindByName(display, DefaultRootWindow(display), name);
    if (window != 0 && ShowsFrame(display, window)) {
      std::printf("%lu\n", window);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "xwin: no frame from a window named %s within %.0f s\n", name, seconds);
  return 1;
}

int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: xwin wait NAME [SECONDS] | xwin close ID\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xwin: cannot open the display\n");
    return 1;
  }
  int status = 1;
  const std::string command = argv[1];
  if (command == "wait") {
    status = Wait(display, argv[2], argc > 3 ? std::atof(argv[3]) : 20.0);
  } else if (command == "close") {
    status = Close(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
  }
  XCloseDisplay(display);
  return status;
}
