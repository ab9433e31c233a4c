#include "Controls.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "Scene.h"

int g_MouseX = 0;
int g_MouseY = 0;

InputQueries g_Input = {
    [](int) { return false; },
    [](int) { return false; },
    [] {},
};

namespace {

// Scene units per pixel of drag, for zoom and pan; turning is one degree per pixel.
constexpr double kDragFactor = 0.01;

void Add(float& value, double delta) {
  value = static_cast<float>(static_cast<double>(value) + delta);
}

}  // namespace

void OnKey(int key, int action) {
  // A repeat of a held key counts as a press.
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
  switch (key) {
    case GLFW_KEY_S:
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      break;
    case GLFW_KEY_W:
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      break;
    case GLFW_KEY_ESCAPE:
      g_Input.requestClose();
      break;
    default:
      break;
  }
}

void OnMouseMove(int x, int y) {
  const int dx = x - g_MouseX;
  const int dy = y - g_MouseY;

  if (g_Input.mouseButtonDown(GLFW_MOUSE_BUTTON_RIGHT)) {
    Add(g_PosZ, dx * kDragFactor);
  } else if (g_Input.mouseButtonDown(GLFW_MOUSE_BUTTON_LEFT)) {
    if (g_Input.keyDown(GLFW_KEY_LEFT_SHIFT) || g_Input.keyDown(GLFW_KEY_RIGHT_SHIFT)) {
      Add(g_PosX, -(dx * kDragFactor));
      Add(g_PosY, dy * kDragFactor);
    } else {
      Add(g_RotX, static_cast<double>(dy));
      Add(g_RotY, static_cast<double>(dx));
    }
  }

  g_MouseX = x;
  g_MouseY = y;
}
