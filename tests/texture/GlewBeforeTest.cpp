// GLEW, which must come before any GL/gl.h, then TextureManager.h: its ids are the
// loader's GLuint.
#include <GL/glew.h>

#include <string>
#include <type_traits>

#include <orlevane/TextureManager.h>

static_assert(std::is_same_v<decltype(&CTextureManager::LoadTexture), GLuint (CTextureManager::*)(std::string)>);
static_assert(std::is_same_v<decltype(&CTextureManager::GetTextureID), GLuint (CTextureManager::*)(std::string)>);
