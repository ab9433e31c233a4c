#pragma once

// What the PNG reader and writer share: libpng's error handler, which keeps the
// first message and jumps back to the stage that failed.

#include <png.h>

#include <cstdio>

#include "picture.h"

namespace orl::cli {

struct PngContext {
  ByteSource* source = nullptr;
  char message[200] = {};
  bool truncated = false;
  bool readError = false;
};

extern "C" void OnPngError(png_structp png, png_const_charp message);
extern "C" void OnPngWarning(png_structp, png_const_charp);

}  // namespace orl::cli
