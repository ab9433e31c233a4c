#pragma once

// Reads the BMP file `filename` into a new block of 32-bit RGBA pixels
// (width * height * 4 bytes, alpha always 255), which the caller releases with
// delete[]. With `flip` false the block's first row is the picture's bottom row,
// the order in which OpenGL takes texture rows; with `flip` true it is the top row.
//
// Returns 1 when the file was decoded, -1 when `pixels` is null (only *width and
// *height are written, each whose pointer is given), and 0 on any failure: the
// file cannot be opened, is not a BMP file, is damaged or truncated, or uses a
// format this decoder does not read. On 0 nothing is allocated and no output is
// written.
int LoadBMP(const char* filename, unsigned char** pixels, int* width, int* height, bool flip);
