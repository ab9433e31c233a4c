// Decodes one file and says how it went: decode_one FILE prints the status's name
// and the decode's time in milliseconds, on one line, and exits with 0 (any status)
// or 2 (bad arguments). Run as a process of its own per file, so that its peak
// memory (what wait4 reports) is that of one decode.
#include <chrono>
#include <cstdio>

#include <orlevane/bmp.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_one FILE\n");
    return 2;
  }
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  const auto start = std::chrono::steady_clock::now();
  const orl::bmp::Status status = orl::bmp::DecodeFile(argv[1], &pixels, &width, &height, false);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  delete[] pixels;
  std::printf("%s\t%.3f\n", orl::bmp::StatusName(status), took.count());
  return 0;
}
