/*
 * Passes null for the pixels, so the decoder reports only dimensions and nothing needs freeing.
 */
#include "mylib.h"

#include <orlevane/bmp.h>

static_assert(__cplusplus == 201703L, "the parent builds C++17, whatever Orlevane builds with");

int PictureWidth(const char* path) {
  int width = 0;
  int height = 0;
  return orl::bmp::DecodeFile(path, nullptr, &width, &height, false) == orl::bmp::Status::Ok ? width : -1;
}
