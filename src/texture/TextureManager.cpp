#include <orlevane/TextureManager.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

// Windows' GL/gl.h needs the calling convention and export macros of windows.h.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <GL/gl.h>

#include <orlevane/bmp.h>

static_assert(std::is_same_v<GLuint, unsigned int>, "the header's texture ids are GLuint");

// OpenGL 3.0 and 3.2 names, absent from the 1.1 headers some platforms ship.
#ifndef GL_CONTEXT_FLAGS
#define GL_CONTEXT_FLAGS 0x821E
#endif
#ifndef GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT
#define GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT 0x0001
#endif
#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif

namespace {

constexpr const char* kDefaultKey = "default";
constexpr int kCheckerSize = 64;
// Internal format given as the component count, as OpenGL 1.0 took it; contexts
// without the deprecated features (core profile, forward compatible) know only the
// sized name.
constexpr GLint kComponents = 4;

// Whether the current context has left out what OpenGL 3.0 deprecated. The
// queries are made only where the version has them, so no error is left behind.
bool DeprecatedFeaturesRemoved() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0;
  int minor = 0;
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) return false;
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  if ((flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0) return true;
  if (major == 3 && minor < 2) return false;
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  return (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

void SetLinearFilters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void SetRepeatWrap() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void UploadRGBA(int width, int height, const unsigned char* pixels) {
  const GLint internalFormat = DeprecatedFeaturesRemoved() ? GL_RGBA8 : kComponents;
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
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

// The instance, made by the first GetSingleton after start or FreeSingleton.
std::mutex g_InstanceMutex;
CTextureManager* g_Instance = nullptr;

}  // namespace

CTextureManager* CTextureManager::GetSingleton() {
  const std::lock_guard<std::mutex> lock(g_InstanceMutex);
  if (g_Instance == nullptr) g_Instance = new (std::nothrow) CTextureManager;
  return g_Instance;
}

void CTextureManager::FreeSingleton() {
  CTextureManager* instance = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_InstanceMutex);
    instance = g_Instance;
    g_Instance = nullptr;
  }
  delete instance;
}

CTextureManager::CTextureManager() { m_Textures.clear(); }

void CTextureManager::SetLogStream(std::FILE* stream) {
  m_LogToCout = false;
  m_LogStream = stream;
}

void CTextureManager::Log(const std::string& line) {
  if (m_LogToCout) {
    std::cout << line << std::endl;
  } else if (m_LogStream != nullptr) {
    std::fputs(line.c_str(), m_LogStream);
    std::fputc('\n', m_LogStream);
    std::fflush(m_LogStream);
  }
}

CTextureManager::~CTextureManager() { FreeAllTextures(); }

void CTextureManager::CreateDefaultTexture() {
  FreeAllTextures();
  Log("CTextureManager : Texture list is empty, creating default texture...");

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  SetLinearFilters();
  SetRepeatWrap();
  m_Textures[kDefaultKey] = id;
  Log("CTextureManager : creating default texture, id [" + std::to_string(id) + "]");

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
    Log("CTextureManager : " + fileName + " is already stored, id [" + std::to_string(id) + "]");
    return id;
  }

  // The decoder's own entry point, never the global LoadBMP, which a program may
  // define for itself.
  int width = 0;
  int height = 0;
  const bool decoded =
      orl::bmp::DecodeFile(fileName.c_str(), &pixels, &width, &height, false) == orl::bmp::Status::Ok;

  bool loaded = false;
  if (decoded) {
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
      Log("CTextureManager : " + fileName + " successfully loaded!");
      Log(" # creating new texture, id [" + std::to_string(id) + "], (" + std::to_string(width) + " * " +
          std::to_string(height) + ")");
      loaded = true;
    } else {
      glDeleteTextures(1, &newId);
    }
  }
  if (!loaded) {
    Log("CTextureManager : failed to load " + fileName + "! giving default texture id [" +
        std::to_string(m_Textures[kDefaultKey]) + "]");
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
  const std::size_t before = m_Textures.size();
  m_Iterator = m_Textures.begin();
  while (m_Iterator != m_Textures.end()) {
    glDeleteTextures(1, &m_Iterator->second);
    auto done = m_Iterator++;
    m_Textures.erase(done);
  }
  Log("CTextureManager : cleaning all textures!!! size = " + std::to_string(before) +
      " // cleaned! size = " + std::to_string(m_Textures.size()));
}

void CTextureManager::FreeTexture(std::string key) {
  m_Iterator = m_Textures.find(key);
  if (m_Iterator == m_Textures.end()) {
    Log("CTextureManager : couldn't erase " + key);
    return;
  }
  Log("CTextureManager : erasing " + key);
  glDeleteTextures(1, &m_Iterator->second);
  m_Textures.erase(m_Iterator);
}

void CTextureManager::FreeTexture(GLuint id) {
  if (!glIsTexture(id)) return;
  for (m_Iterator = m_Textures.begin(); m_Iterator != m_Textures.end(); ++m_Iterator) {
    if (m_Iterator->second != id) continue;
    Log("CTextureManager : erasing " + m_Iterator->first + " [" + std::to_string(id) +
        "], size = " + std::to_string(m_Textures.size()));
    glDeleteTextures(1, &id);
    m_Textures.erase(m_Iterator);
    return;
  }
}
