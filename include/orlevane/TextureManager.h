#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "export.h"

// The one owner of the program's OpenGL textures. Turns a key (a file name, or
// "default" for the built-in checkerboard) into a texture id, loads each file
// once, answers every failed lookup or load with the checkerboard's id, and
// reports every creation, load and release as a line on standard output (or where
// SetLogStream says).
//
// Texture ids are unsigned int, which is GLuint on every platform: this header
// includes no OpenGL or system header, so it goes before or after any GL header or
// loader. It works in compatibility and core-profile contexts alike.
//
// GetSingleton and FreeSingleton may be called from any thread; every other
// operation runs on the thread whose OpenGL context is current.
class ORLEVANE_TEXTURE_API CTextureManager {
 public:
  static CTextureManager* GetSingleton();
  static void FreeSingleton();

  // Deletes every texture and makes the checkerboard the only entry, "default".
  void CreateDefaultTexture();
  // The texture for `fileName`, read from the BMP file on first request; the
  // default id when the file cannot be loaded.
  unsigned int LoadTexture(std::string fileName);
  // The id stored under `key`, or the one stored under "default".
  unsigned int GetTextureID(std::string key);
  // The key stored for `id` (valid while its entry exists), or "failed".
  const char* GetTextureName(unsigned int id);

  void FreeAllTextures();
  void FreeTexture(std::string key);
  void FreeTexture(unsigned int id);

  // Where the log lines go from now on; null: nowhere. The stream stays the
  // caller's. Until this is called they go to standard output (std::cout).
  void SetLogStream(std::FILE* stream);

  CTextureManager(const CTextureManager&) = delete;
  CTextureManager& operator=(const CTextureManager&) = delete;

 private:
  CTextureManager();
  ~CTextureManager();

  void Log(const std::string& line);

  std::map<std::string, unsigned int>::iterator m_Iterator;
  std::map<std::string, unsigned int> m_Textures;
  bool m_LogToCout = true;
  std::FILE* m_LogStream = nullptr;
};
