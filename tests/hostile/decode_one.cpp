// Decodes one file and says how it went: decode_one FILE prints the status's name,
// the decode's time in milliseconds and the process's peak resident memory in KiB
// (VmHWM, 0 where the system does not tell), tab-separated on one line, and exits
// with 0 whatever the status (2 for bad arguments). Run as a process of its own
// per file, so that the peak is that of one decode.
#include <chrono>
#include <cstdio>

#include <orlevane/bmp.h>

#include "proc_status.h"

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
  std::printf("%s\t%.3f\t%ld\n", orl::bmp::StatusName(status), took.count(), orl::measure::PeakKiB());
  return 0;
}
