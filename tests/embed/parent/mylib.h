#pragma once

// The parent's own library, on the decoder: the width of a BMP file, -1 if it
// cannot be read.
int PictureWidth(const char* path);
