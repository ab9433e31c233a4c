#pragma once

#include <map>
#include <string>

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

// The one owner of the program's OpenGL textures. Turns a key (a file name, or
// "default" for the built-in checkerboard) into a texture id, loads each file
// once, answers every failed lookup or load with the checkerboard's id, and
// reports every creation, load and release as a line on standard output.
//
// All operations run on the thread whose OpenGL context is current.
class CTextureManager {
 public:
  static CTextureManager* GetSingleton();
  static void FreeSingleton();

  // Deletes every texture and makes the checkerboard the only entry, "default".
  void CreateDefaultTexture();
  // The texture for `fileName`, read from the BMP file on first request; the
  // default id when the file cannot be loaded.
  GLuint LoadTexture(std::string fileName);
  // The id stored under `key`, or the one stored under "default".
  GLuint GetTextureID(std::string key);
  // The key stored for `id` (valid while its entry exists), or "failed".
  const char* GetTextureName(GLuint id);

  void FreeAllTextures();
  void FreeTexture(std::string key);
  void FreeTexture(GLuint id);

  CTextureManager(const CTextureManager&) = delete;
  CTextureManager& operator=(const CTextureManager&) = delete;

 private:
  CTextureManager();
  ~CTextureManager();

  std::map<std::string, GLuint>::iterator m_Iterator;
  std::map<std::string, GLuint> m_Textures;

  static CTextureManager* s_Instance;
};
