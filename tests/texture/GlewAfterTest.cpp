// TextureManager.h, then GLEW: a program with a GL loader uses the manager's ids
// with the loader's functions.
#include <orlevane/TextureManager.h>

#include <GL/glew.h>

#include <vector>

#include "GLTest.h"
#include "imagegen.h"

namespace {

using GlewTextureTest = GLTest;

TEST_F(GlewTextureTest, LoaderFunctionsWorkOnTheManagersTextures) {
  glewExperimental = GL_TRUE;
  ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
  ASSERT_NE(glGenerateMipmap, nullptr) << "no OpenGL 3.0 in this context";
  while (glGetError() != GL_NO_ERROR) {
  }

  TempDir dir;
  orl::enc::Options options;
  options.format = orl::enc::Format::Rgb24;
  const std::string path = dir.Write("4x4.bmp", orl::enc::Encode({4, 4, std::vector<unsigned char>(64, 200)}, options));
  CTextureManager* manager = CTextureManager::GetSingleton();
  manager->SetLogStream(nullptr);
  manager->CreateDefaultTexture();
  const GLuint id = manager->LoadTexture(path);
  ASSERT_NE(id, manager->GetTextureID("default"));

  // Mipmaps through the loader's entry point: level 2 of a 4 x 4 texture is 1 x 1.
  glBindTexture(GL_TEXTURE_2D, id);
  glGenerateMipmap(GL_TEXTURE_2D);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  CTextureManager::FreeSingleton();
}

}  // namespace
