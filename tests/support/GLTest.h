#pragma once

#include <sstream>
#include <string>
#include <vector>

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
#include <gtest/gtest.h>

struct GLFWwindow;

// The OpenGL context a test asks for: with `major` 0 a compatibility context of any
// version, else that version, of the core profile where `core` is set (3.2 on) and
// without the deprecated features where `forwardCompatible` is.
struct GLContextRequest {
  int major = 0;
  int minor = 0;
  bool core = false;
  bool forwardCompatible = false;
};

// A test with a real OpenGL context: a hidden 640 x 480 window, current for the
// test's duration (GLFW's, or on Windows a plain Win32 window with a WGL context).
// A window that cannot be made fails the test in SetUp.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Set before SetUp (in the constructor) for an OpenGL 3.3 core-profile,
  // forward-compatible context instead of the default compatibility one, or for
  // the context `request_` describes.
  bool coreProfile_ = false;
  GLContextRequest request_;

  GLContextRequest Requested() const { return coreProfile_ ? GLContextRequest{3, 3, true, true} : request_; }

#ifdef _WIN32
  void MakeContext(const GLContextRequest& request);
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
#else
  GLFWwindow* window_ = nullptr;
#endif
};

// Captures what the code under test writes to std::cout.
class CoutCapture {
 public:
  CoutCapture();
  ~CoutCapture();
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;

  // What was written since the last Take, which empties the capture.
  std::string Take();

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

// RGBA pixels of the back buffer, bottom row first.
std::vector<unsigned char> ReadBackBuffer(int width, int height);

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to the file `name` inside the folder; returns its path.
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const;

 private:
  std::string path_;
};
