#pragma once

#include <X11/Xlib.h>

// Finding, watching and closing the program's window from outside, on a server
// with no window manager. Shared by the xwin helper and the start-up benchmark.
namespace orl::x11 {

// The first window below `window` (itself included) whose title is `name`; 0 if none.
Window FindByName(Display* display, Window window, const char* name);

// Whether the window is viewable and has drawn a frame: the scene clears to 0.2
// grey, so any other colour in its corner means no frame yet.
bool ShowsFrame(Display* display, Window window);

// Asks the window to close as its close button would (a WM_DELETE_WINDOW message).
void AskToClose(Display* display, Window window);

}  // namespace orl::x11
