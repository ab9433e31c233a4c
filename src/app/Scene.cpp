#include "Scene.h"

#include <string>

#include <GL/glu.h>

#include <orlevane/TextureManager.h>

float g_PosX = 0;
float g_PosY = 0;
float g_PosZ = 0;
float g_RotX = 0;
float g_RotY = 0;
float g_RotZ = 0;
GLuint g_Textures[6] = {};

const char* const kFaceFiles[6] = {
    "data/nvidia.bmp", "data/nvidia2.bmp", "data/opengl.bmp",
    "data/marble.bmp", "data/ati2.bmp",    "data/ati.bmp",
};

namespace {

struct Vertex {
  GLfloat s, t, x, y, z;
};

// Four corners per face, counter-clockwise seen from outside, in the order of
// g_Textures. On the side faces t grows toward +y, on the top and bottom toward -z,
// so no face shows its image mirrored.
constexpr Vertex kFaces[6][4] = {
    {{0, 0, -1, -1, 1}, {1, 0, 1, -1, 1}, {1, 1, 1, 1, 1}, {0, 1, -1, 1, 1}},          // front
    {{1, 0, -1, -1, -1}, {1, 1, -1, 1, -1}, {0, 1, 1, 1, -1}, {0, 0, 1, -1, -1}},      // back
    {{0, 1, -1, 1, -1}, {0, 0, -1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, -1}},          // top
    {{1, 1, -1, -1, -1}, {0, 1, 1, -1, -1}, {0, 0, 1, -1, 1}, {1, 0, -1, -1, 1}},      // bottom
    {{1, 0, 1, -1, -1}, {1, 1, 1, 1, -1}, {0, 1, 1, 1, 1}, {0, 0, 1, -1, 1}},          // right
    {{0, 0, -1, -1, -1}, {1, 0, -1, -1, 1}, {1, 1, -1, 1, 1}, {0, 1, -1, 1, -1}},      // left
};

}  // namespace

void InitScene(int /*argc*/, char** /*argv*/) {
  glClearColor(0.2f, 0.2f, 0.2f, 0.0f);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);

  g_RotX = 0;
  g_PosX = 0;
  g_RotY = 0;
  g_PosY = 0;
  g_RotZ = 0;
  g_PosZ = 5;

  CTextureManager* manager = CTextureManager::GetSingleton();
  manager->CreateDefaultTexture();
  for (int i = 0; i < 6; ++i) g_Textures[i] = manager->LoadTexture(std::string(kFaceFiles[i]));
}

void OnWindowResize(int width, int height) {
  if (height == 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(width) / static_cast<double>(height), 0.1, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void DrawScene() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  glTranslatef(-g_PosX, -g_PosY, -g_PosZ);
  glRotatef(g_RotX, 1, 0, 0);
  glRotatef(g_RotY, 0, 1, 0);
  glRotatef(g_RotZ, 0, 0, 1);

  // One quad batch per face, since the texture changes between faces.
  for (int face = 0; face < 6; ++face) {
    glBindTexture(GL_TEXTURE_2D, g_Textures[face]);
    glBegin(GL_QUADS);
    for (const Vertex& v : kFaces[face]) {
      glTexCoord2f(v.s, v.t);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
  }
}

void ShutdownScene() { CTextureManager::FreeSingleton(); }
