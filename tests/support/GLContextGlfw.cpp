/*
 * Gives each GLTest a current OpenGL context from a hidden GLFW window, and shuts GLFW down after
 * it.
 */
#include "GLTest.h"

#include <GLFW/glfw3.h>

void GLTest::SetUp() {
  ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no display for the OpenGL context (tests run under tests/support/with-xvfb)";
  // Hints persist between windows, so they are reset before this request's are set.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  const GLContextRequest request = Requested();
  if (request.major > 0) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, request.major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, request.minor);
    if (request.core) glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, request.forwardCompatible ? GLFW_TRUE : GLFW_FALSE);
  }
  glfwWindowHint(GLFW_DEPTH_BITS, 16);
  window_ = glfwCreateWindow(640, 480, "test", nullptr, nullptr);
  ASSERT_NE(window_, nullptr) << "could not create a window with an OpenGL context";
  glfwMakeContextCurrent(window_);
}

// Runs even when an assertion stopped SetUp, so the window may still be null.
void GLTest::TearDown() {
  if (window_ != nullptr) glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
}
