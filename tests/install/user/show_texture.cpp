// Loads the BMP file named on the command line as a texture in an OpenGL context
// of its own (a hidden GLFW window) and prints the texture's id and size as
// OpenGL reports them, after the texture manager's own log lines.
#include <cstdio>

#include <GLFW/glfw3.h>

#include <orlevane/TextureManager.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: show_texture FILE.bmp\n");
    return 2;
  }
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "show_texture: no display\n");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "show_texture", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "show_texture: could not create an OpenGL context\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);

  CTextureManager* textures = CTextureManager::GetSingleton();
  const GLuint id = textures->LoadTexture(argv[1]);
  GLint width = 0;
  GLint height = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  std::printf("texture %u: %s, %d x %d\n", id, textures->GetTextureName(id), width, height);
  CTextureManager::FreeSingleton();

  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
