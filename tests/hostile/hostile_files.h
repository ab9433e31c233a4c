#pragma once

// A hostile set of BMP files: small files that ask for a lot of work. Bombs within
// the pixel limit for every compressed kind (run-length, Huffman 1D, JPEG, PNG),
// progressive JPEGs with as many scans as the decoder takes and one more, and
// streams that need more codec memory than it allows, PNG chunk bombs, and
// embedded profiles with long chains of stages, large tables and many tags. Each
// file says what the decoder must make of it; none may cost more than its picture
// does (see HostileBound).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

namespace orl::hostile {

using Bytes = std::vector<std::uint8_t>;

struct HostileFile {
  std::string name;  // for file names: "rle8-runs"
  Bytes bytes;
  bmp::Status expected;  // what Decode / DecodeFile gives
  int width = 0;         // the picture the header asks for
  int height = 0;
};

// Writes the set one file at a time to `sink`; the large pictures are `side` x
// `side` pixels (at most 16384, a multiple of 64). With 16384 they are 2^28
// pixels, the default limit; the tests use a smaller side.
void MakeHostileFiles(int side, const std::function<void(HostileFile&&)>& sink);

// What a decode of a picture of `pixels` pixels may cost at most: 2 s plus 25 ns a
// pixel, and the picture (4 bytes a pixel) plus 64 MiB of memory at its peak.
inline double HostileTimeBoundSeconds(std::uint64_t pixels) { return 2.0 + 25e-9 * static_cast<double>(pixels); }
inline std::uint64_t HostileMemoryBoundBytes(std::uint64_t pixels) { return 4 * pixels + (std::uint64_t{64} << 20); }

// One decode of `file` by the decode_one program at `decodeOne`, in a process of
// its own: whether it ended normally, the status it printed, the decode's time and
// the process's peak resident memory.
struct DecodeRun {
  bool exited = false;
  std::string status;
  double ms = 0;
  std::uint64_t peakBytes = 0;
};
DecodeRun DecodeInProcess(const std::string& decodeOne, const std::string& file);

}  // namespace orl::hostile
