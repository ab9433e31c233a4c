/*
 * Gives each GLTest its OpenGL context through plain Win32 and WGL. SetUp goes from window to
 * device context to pixel format to a first context, each step needing the one before. If the test
 * asks for a version, MakeContext uses that first context to create the requested one and takes
 * its place. The handles live in the fixture, and TearDown releases whatever SetUp got as far as
 * making.
 */
#include "GLTest.h"

namespace {

constexpr wchar_t kClassName[] = L"OrlevaneGLTest";

// Registers once per process, since a second registration of the same name would fail; later tests
// get the first result, even a failure.
bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    // The device context stays the window's own, so the pixel format set on it holds.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

void GLTest::SetUp() {
  ASSERT_TRUE(RegisterWindowClass()) << "RegisterClassW failed, error " << GetLastError();
  // A 640 x 480 client area, never shown.
  RECT frame{0, 0, 640, 480};
  // Grows the rectangle by the borders and title bar, which moves left and top below 0; hence the
  // differences passed as width and height.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  window_ = CreateWindowExW(0, kClassName, L"test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window_, nullptr) << "could not create a window, error " << GetLastError()
                              << " (tests run under tests/support/with-xvfb)";
  dc_ = GetDC(window_);
  ASSERT_NE(dc_, nullptr) << "no device context for the window";

  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 24;
  wanted.cAlphaBits = 8;
  wanted.cDepthBits = 16;
  wanted.iLayerType = PFD_MAIN_PLANE;
  // Returns the nearest format the device offers, which need not match every field; 0 means
  // failure.
  const int format = ChoosePixelFormat(dc_, &wanted);
  ASSERT_NE(format, 0) << "no pixel format with an OpenGL context";
  // Must precede wglCreateContext, and a window's pixel format can be set only once.
  ASSERT_TRUE(SetPixelFormat(dc_, format, &wanted)) << "SetPixelFormat failed, error " << GetLastError();

  context_ = wglCreateContext(dc_);
  ASSERT_NE(context_, nullptr) << "could not create an OpenGL context, error " << GetLastError();
  ASSERT_TRUE(wglMakeCurrent(dc_, context_)) << "wglMakeCurrent failed, error " << GetLastError();
  const GLContextRequest request = Requested();
  if (request.major > 0) MakeContext(request);
}

// Replaces the current context with one of the version, profile and flags asked
// for, made through WGL_ARB_create_context, which only a current context can look up.
void GLTest::MakeContext(const GLContextRequest& request) {
  using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
  const PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
  ASSERT_NE(proc, nullptr) << "no WGL_ARB_create_context";
  const auto create = reinterpret_cast<CreateContextAttribs>(reinterpret_cast<void (*)()>(proc));
  // Name and value pairs, ended by a single 0.
  const int attributes[] = {
      0x2091, request.major,                          // WGL_CONTEXT_MAJOR_VERSION_ARB
      0x2092, request.minor,                          // WGL_CONTEXT_MINOR_VERSION_ARB
      0x9126, request.core ? 0x0001 : 0x0002,         // WGL_CONTEXT_PROFILE_MASK_ARB: core or compatibility
      0x2094, request.forwardCompatible ? 0x0002 : 0,  // WGL_CONTEXT_FLAGS_ARB: WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB
      0};
  HGLRC core = create(dc_, nullptr, attributes);
  // The first context is released and deleted only after the call that needed it current. context_
  // takes the new handle even if null, so TearDown cannot delete the old one twice.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
  context_ = core;
  ASSERT_NE(context_, nullptr) << "could not create the context asked for, error " << GetLastError();
  ASSERT_TRUE(wglMakeCurrent(dc_, context_)) << "wglMakeCurrent failed, error " << GetLastError();
}

// Undoes SetUp in reverse, with the context no longer current before it is deleted. The null
// checks matter because a failed assertion can leave SetUp at any step.
void GLTest::TearDown() {
  wglMakeCurrent(nullptr, nullptr);
  if (context_ != nullptr) wglDeleteContext(context_);
  if (dc_ != nullptr) ReleaseDC(window_, dc_);
  if (window_ != nullptr) DestroyWindow(window_);
  context_ = nullptr;
  dc_ = nullptr;
  window_ = nullptr;
}
