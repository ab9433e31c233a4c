#include <cmath>
#include <cstdio>

#include <GLFW/glfw3.h>

#include "Controls.h"
#include "Scene.h"

namespace {

GLFWwindow* g_Window = nullptr;
const char* g_LastError = nullptr;

void OnError(int /*code*/, const char* description) { g_LastError = description; }

void OnFramebufferSize(GLFWwindow* /*window*/, int width, int height) { OnWindowResize(width, height); }

void OnKeyEvent(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int /*mods*/) {
  OnKey(key, action);
}

// Positions come as doubles; the handlers work in whole pixels.
void OnCursorPos(GLFWwindow* /*window*/, double x, double y) {
  OnMouseMove(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

void UseGlfwInput() {
  g_Input.mouseButtonDown = [](int button) { return glfwGetMouseButton(g_Window, button) == GLFW_PRESS; };
  g_Input.keyDown = [](int key) { return glfwGetKey(g_Window, key) == GLFW_PRESS; };
  g_Input.requestClose = [] { glfwSetWindowShouldClose(g_Window, GLFW_TRUE); };
}

}  // namespace

int main(int argc, char** argv) {
  glfwSetErrorCallback(OnError);
  glfwInit();

  glfwWindowHint(GLFW_DEPTH_BITS, 16);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  g_Window = glfwCreateWindow(640, 480, "Orlevane", nullptr, nullptr);
  if (g_Window == nullptr) {
    std::fprintf(stderr, "orlevane: could not open the window: %s\n",
                 g_LastError != nullptr ? g_LastError : "unknown error");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(g_Window);
  UseGlfwInput();

  // Registering a handler does not call it: set up the viewport and projection
  // by hand, and start the pointer where it is.
  glfwSetFramebufferSizeCallback(g_Window, OnFramebufferSize);
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(g_Window, &width, &height);
  OnWindowResize(width, height);
  glfwSetKeyCallback(g_Window, OnKeyEvent);
  glfwSetCursorPosCallback(g_Window, OnCursorPos);
  double x = 0;
  double y = 0;
  glfwGetCursorPos(g_Window, &x, &y);
  OnCursorPos(g_Window, x, y);
  glfwSetWindowTitle(g_Window, "Orlevane");

  InitScene(argc, argv);
  while (!glfwWindowShouldClose(g_Window)) {
    DrawScene();
    glfwPollEvents();
    // A close request raised while polling: the frame just drawn is not shown.
    if (glfwWindowShouldClose(g_Window)) break;
    glfwSwapBuffers(g_Window);
  }

  // The textures go while their context is still current.
  ShutdownScene();
  glfwDestroyWindow(g_Window);
  glfwTerminate();
  return 0;
}
