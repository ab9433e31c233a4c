// A program with a LoadBMP of its own, which is nothing like the library's: it
// links against the static and the shared library alike, and the library's
// decoder and texture manager keep using the library's decoder.
//   own_loadbmp FILE.bmp
// Prints "own LoadBMP calls: N" and the size the texture manager uploaded.
#include <cstdio>

#include <GLFW/glfw3.h>

#include <orlevane/TextureManager.h>
#include <orlevane/bmp.h>

namespace {
int g_OwnCalls = 0;
}

// The same signature as the library's, so that a shared library that called the
// global name would find this one first.
int LoadBMP(const char*, unsigned char** pixels, int* width, int* height, bool) {
  ++g_OwnCalls;
  if (pixels != nullptr) *pixels = nullptr;
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: own_loadbmp FILE.bmp\n");
    return 2;
  }
  int width = 0;
  int height = 0;
  // The program's own, called by name: it answers 0.
  if (LoadBMP(argv[1], nullptr, &width, &height, false) != 0) return 1;
  // The library's decoder, by its own name.
  const orl::bmp::Status status = orl::bmp::DecodeFile(argv[1], nullptr, &width, &height, false);
  std::printf("decoder: %s, %d x %d\n", orl::bmp::StatusName(status), width, height);

  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "own_loadbmp: no display\n");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "own_loadbmp", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "own_loadbmp: could not create an OpenGL context\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);

  CTextureManager* textures = CTextureManager::GetSingleton();
  textures->SetLogStream(nullptr);
  textures->CreateDefaultTexture();
  const unsigned int id = textures->LoadTexture(argv[1]);
  GLint texWidth = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texWidth);
  std::printf("texture: %s, width %d\n", id != textures->GetTextureID("default") ? "loaded" : "default", texWidth);
  std::printf("own LoadBMP calls: %d\n", g_OwnCalls);
  CTextureManager::FreeSingleton();

  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
