#include <orlevane/TextureManager.h>

#include <iostream>
#include <new>

#include <orlevane/bmp.h>

namespace {

constexpr const char* kDefaultKey = "default";
constexpr int kCheckerSize = 64;
// Internal format given as the component count, as OpenGL 1.0 took it.
constexpr GLint kComponents = 4;

void SetLinearFilters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void SetRepeatWrap() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void UploadRGBA(int width, int height, const unsigned char* pixels) {
  glTexImage2D(GL_TEXTURE_2D, 0, kComponents, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// 8 x 8 squares of 8 x 8 texels, alternating black and white, texel (0, 0) black.
void FillCheckerboard(unsigned char* texels) {
  for (int r = 0; r < kCheckerSize; ++r) {
    for (int c = 0; c < kCheckerSize; ++c) {
      const unsigned char v = ((r / 8 + c / 8) % 2 != 0) ? 255 : 0;
      unsigned char* texel = texels + r * kCheckerSize * 4 + c * 4;
      texel[0] = v;
      texel[1] = v;
      texel[2] = v;
      texel[3] = 255;
    }
  }
}

void ClearGLErrors() {
  // glGetError returns GL_INVALID_OPERATION forever when no context is current;
  // the bound keeps that from looping.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

CTextureManager* CTextureManager::s_Instance = nullptr;

CTextureManager* CTextureManager::GetSingleton() {
  if (s_Instance == nullptr) s_Instance = new (std::nothrow) CTextureManager;
  return s_Instance;
}

void CTextureManager::FreeSingleton() {
  if (s_Instance == nullptr) return;
  delete s_Instance;
  s_Instance = nullptr;
}

CTextureManager::CTextureManager() { m_Textures.clear(); }

CTextureManager::~CTextureManager() { FreeAllTextures(); }

void CTextureManager::CreateDefaultTexture() {
  FreeAllTextures();
  std::cout << "CTextureManager : Texture list is empty, creating default texture..." << std::endl;

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  SetLinearFilters();
  SetRepeatWrap();
  m_Textures[kDefaultKey] = id;
  std::cout << "CTextureManager : creating default texture, id [" << id << "]" << std::endl;

  unsigned char* texels = new (std::nothrow) unsigned char[kCheckerSize * kCheckerSize * 4];
  if (texels == nullptr) return;
  FillCheckerboard(texels);
  UploadRGBA(kCheckerSize, kCheckerSize, texels);
  delete[] texels;
}

GLuint CTextureManager::LoadTexture(std::string fileName) {
  unsigned char* pixels = nullptr;
  // A name counts as stored when it is registered; comparing its id with the
  // default id instead would send "default" itself to the decoder.
  const bool stored = m_Textures.find(fileName) != m_Textures.end();
  GLuint id = GetTextureID(fileName);

  if (stored) {
    std::cout << "CTextureManager : " << fileName << " is already stored, id [" << id << "]" << std::endl;
    return id;
  }

  int width = 0;
  int height = 0;
  const int result = LoadBMP(fileName.c_str(), &pixels, &width, &height, false);

  bool loaded = false;
  if (result >= 1) {
    GLuint newId = 0;
    glGenTextures(1, &newId);
    glBindTexture(GL_TEXTURE_2D, newId);
    SetRepeatWrap();
    SetLinearFilters();
    // An upload that OpenGL refuses (too large, say) leaves an empty texture:
    // that is a failed load, not a success.
    ClearGLErrors();
    UploadRGBA(width, height, pixels);
    if (glGetError() == GL_NO_ERROR) {
      id = newId;
      m_Textures[fileName] = id;
      std::cout << "CTextureManager : " << fileName << " successfully loaded!" << std::endl;
      std::cout << " # creating new texture, id [" << id << "], (" << width << " * " << height << ")"
                << std::endl;
      loaded = true;
    } else {
      glDeleteTextures(1, &newId);
    }
  }
  if (!loaded) {
    std::cout << "CTextureManager : failed to load " << fileName << "! giving default texture id ["
              << m_Textures[kDefaultKey] << "]" << std::endl;
  }

  delete[] pixels;
  return id;
}

GLuint CTextureManager::GetTextureID(std::string key) {
  m_Iterator = m_Textures.find(key);
  if (m_Iterator != m_Textures.end()) return m_Iterator->second;
  return m_Textures[kDefaultKey];
}

const char* CTextureManager::GetTextureName(GLuint id) {
  if (!glIsTexture(id)) return "failed";
  for (m_Iterator = m_Textures.begin(); m_Iterator != m_Textures.end(); ++m_Iterator) {
    if (m_Iterator->second == id) return m_Iterator->first.c_str();
  }
  return "failed";
}

void CTextureManager::FreeAllTextures() {
  std::cout << "CTextureManager : cleaning all textures!!! size = " << m_Textures.size();
  m_Iterator = m_Textures.begin();
  while (m_Iterator != m_Textures.end()) {
    glDeleteTextures(1, &m_Iterator->second);
    auto done = m_Iterator++;
    m_Textures.erase(done);
  }
  std::cout << " // cleaned! size = " << m_Textures.size() << std::endl;
}

void CTextureManager::FreeTexture(std::string key) {
  m_Iterator = m_Textures.find(key);
  if (m_Iterator == m_Textures.end()) {
    std::cout << "CTextureManager : couldn't erase " << key << std::endl;
    return;
  }
  std::cout << "CTextureManager : erasing " << key << std::endl;
  glDeleteTextures(1, &m_Iterator->second);
  m_Textures.erase(m_Iterator);
}

void CTextureManager::FreeTexture(GLuint id) {
  if (!glIsTexture(id)) return;
  for (m_Iterator = m_Textures.begin(); m_Iterator != m_Textures.end(); ++m_Iterator) {
    if (m_Iterator->second != id) continue;
    std::cout << "CTextureManager : erasing " << m_Iterator->first << " [" << id
              << "], size = " << m_Textures.size() << std::endl;
    glDeleteTextures(1, &id);
    m_Textures.erase(m_Iterator);
    return;
  }
}
