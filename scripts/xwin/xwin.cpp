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
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "XWindows.h"

namespace {

using orl::x11::FindByName;
using orl::x11::ShowsFrame;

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
  orl::x11::AskToClose(display, window);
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
