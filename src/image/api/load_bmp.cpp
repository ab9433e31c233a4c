// LoadBMP, alone in its object file: a program that links the static library and
// defines a LoadBMP of its own never pulls this one in (nothing in the libraries
// calls it; the texture manager calls orl::bmp::DecodeFile).
#include <orlevane/bmp.h>

int LoadBMP(const char* filename, unsigned char** pixels, int* width, int* height, bool flip) {
  const orl::bmp::Status status = orl::bmp::DecodeFile(filename, pixels, width, height, flip);
  if (status != orl::bmp::Status::Ok) return 0;
  return pixels == nullptr ? -1 : 1;
}
