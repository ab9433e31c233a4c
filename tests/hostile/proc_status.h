#pragma once

// A process's own memory as Linux tells it in /proc/self/status, for the programs
// that measure what a decode costs (decode_one and the benchmarks). Elsewhere the
// file is not there and the figures are unknown.

#include <cstdio>
#include <cstring>

namespace orl::measure {

// A size field of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 where it is not there.
inline long StatusKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  const std::size_t length = std::strlen(field);
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, field, length) == 0 && line[length] == ':' && std::sscanf(line + length + 1, "%ld", &kib) != 1)
      kib = -1;
  std::fclose(status);
  return kib;
}

// The peak resident memory (VmHWM) in KiB; 0 where the system does not tell.
inline long PeakKiB() {
  const long kib = StatusKiB("VmHWM");
  return kib < 0 ? 0 : kib;
}

}  // namespace orl::measure
