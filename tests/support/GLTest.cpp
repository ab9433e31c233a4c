/*
 * Supplies what the OpenGL tests share: captured output, back-buffer pixels and a throwaway
 * folder. CoutCapture replaces the buffer of std::cout for as long as it lives, so nested captures
 * must end in reverse order. TempDir keeps its path as UTF-8 text and converts it when it touches
 * the disk.
 */
#include "GLTest.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace {

// The folder's names are UTF-8, as the decoder takes them.
std::filesystem::path Utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

// buffer_ is declared before saved_, so it already exists when its rdbuf goes to std::cout.
CoutCapture::CoutCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}

CoutCapture::~CoutCapture() { std::cout.rdbuf(saved_); }

std::string CoutCapture::Take() {
  std::string text = buffer_.str();
  buffer_.str({});
  return text;
}

std::vector<unsigned char> ReadBackBuffer(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TempDir::TempDir() {
  // create_directory reports false for a folder that is already there, so a name
  // another process took is passed over.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  // path_ stays empty on failure, and the destructor then removes nothing.
  if (error) return;
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir = base / ("orlevane-" + std::to_string(device()));
    if (std::filesystem::create_directory(dir, error)) {
      const std::u8string name = dir.u8string();
      path_.assign(name.begin(), name.end());
      return;
    }
    if (error) return;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(Utf8Path(path_), ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  const std::string file = path_ + "/" + name;
  // Makes missing parent folders first, so a name such as sub/a.bmp works.
  std::filesystem::create_directories(Utf8Path(file).parent_path());
  std::ofstream out(Utf8Path(file), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}
