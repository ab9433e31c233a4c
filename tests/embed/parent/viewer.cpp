// The parent's program: the picture's width from its own library, then the picture
// as a texture, in a hidden window.
//   viewer FILE.bmp
#include <orlevane/TextureManager.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "mylib.h"

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] exists when it is compared.
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: viewer FILE.bmp\n");
    return argc == 2 ? 0 : 2;
  }
  std::printf("width %d\n", PictureWidth(argv[1]));
  if (glfwInit() != GLFW_TRUE) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "viewer", nullptr, nullptr);
  if (window == nullptr) return 1;
  // The OpenGL calls below need a current context.
  glfwMakeContextCurrent(window);

  CTextureManager* textures = CTextureManager::GetSingleton();
  if (textures == nullptr) return 1;
  textures->SetLogStream(nullptr);
  // A failed load returns this texture's id, so it is created first; without it that id would be
  // 0.
  textures->CreateDefaultTexture();
  const unsigned int id = textures->LoadTexture(argv[1]);
  GLint width = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  // Equal ids mean the load fell back, and the width is then the default texture's.
  std::printf("texture %s, width %d\n", id != textures->GetTextureID("default") ? "loaded" : "default", width);
  // Comes before the window is destroyed, while the textures' context is still current.
  CTextureManager::FreeSingleton();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
