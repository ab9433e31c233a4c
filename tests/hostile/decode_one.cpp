// Decodes one file and says how it went: decode_one FILE prints the status's name,
// the decode's time in milliseconds and the process's peak resident memory in KiB
// (VmHWM, 0 where the system does not tell), tab-separated on one line, and exits
// with 0 whatever the status (2 for bad arguments). Run as a process of its own
// per file, so that the peak is that of one decode.
#include <chrono>
#include <cstdio>
#include <cstring>

#include <orlevane/bmp.h>

namespace {

long PeakKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kib);
  std::fclose(status);
  return kib;
}

}  // namespace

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
  std::printf("%s\t%.3f\t%ld\n", orl::bmp::StatusName(status), took.count(), PeakKiB());
  return 0;
}
