// Writes the fuzzer's seed corpus: one file per kind of BMP, DIB, icon and cursor the
// decoder reads.
//   make_corpus DIR
#include <cstdio>
#include <string>

#include "imagegen.h"
#include "seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (const orl::seeds::SeedFile& seed : orl::seeds::SeedFiles()) {
    if (seed.bytes.empty() || !orl::enc::WriteFile(dir + "/" + seed.name + seed.extension, seed.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d files in %s\n", written, dir.c_str());
  return 0;
}
