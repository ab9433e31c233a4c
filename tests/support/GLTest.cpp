#include "GLTest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <GLFW/glfw3.h>

void GLTest::SetUp() {
  ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no display for the OpenGL context (tests run under tests/support/with-xvfb)";
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DEPTH_BITS, 16);
  window_ = glfwCreateWindow(640, 480, "test", nullptr, nullptr);
  ASSERT_NE(window_, nullptr) << "could not create a window with an OpenGL context";
  glfwMakeContextCurrent(window_);
}

void GLTest::TearDown() {
  if (window_ != nullptr) glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
}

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
  std::string pattern = (std::filesystem::temp_directory_path() / "orlevane-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  const std::string file = path_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}
