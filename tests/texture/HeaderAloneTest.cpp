// TextureManager.h on its own brings no OpenGL or system header and defines
// none of their macros, so a program may include a GL loader, GL/gl.h or
// windows.h (with its own choice of WIN32_LEAN_AND_MEAN and NOMINMAX) after it.
// The checks are made when this file compiles.
#include <orlevane/TextureManager.h>

#if defined(__gl_h_) || defined(__GL_H__) || defined(GL_VERSION_1_1) || defined(APIENTRY)
#error "TextureManager.h includes an OpenGL header"
#endif
// (MinGW's standard library defines NOMINMAX itself, so that one is not checked.)
#if defined(_WINDOWS_) || defined(_WINDOWS_H) || defined(WIN32_LEAN_AND_MEAN)
#error "TextureManager.h includes windows.h or defines its macros"
#endif

#ifdef _WIN32
// What WIN32_LEAN_AND_MEAN would hide (shellapi.h) is there for the program.
#include <windows.h>
static_assert(sizeof(&ShellExecuteA) != 0, "windows.h lost its shell declarations");
#endif
