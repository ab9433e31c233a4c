#pragma once

// The window's key and pointer handlers. `key` and the button and key codes the
// handlers query are the windowing library's own; `action` is its press (1),
// repeat (2) or release (0).
void OnKey(int key, int action);
void OnMouseMove(int x, int y);

extern int g_MouseX;
extern int g_MouseY;

// What the handlers ask of the windowing library. The program points these at
// GLFW; tests point them at state of their own.
struct InputQueries {
  bool (*mouseButtonDown)(int button);
  bool (*keyDown)(int key);
  void (*requestClose)();
};
extern InputQueries g_Input;
