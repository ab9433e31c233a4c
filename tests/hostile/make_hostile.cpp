// Writes the hostile set into a folder: make_hostile FOLDER [SIDE]. Each file is
// named for what it is and for what the decoder must make of it:
// NAME.STATUS.bmp, STATUS the status's name with dashes ("too-large").
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_files.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_hostile FOLDER [SIDE]\n");
    return 2;
  }
  const int side = argc == 3 ? std::atoi(argv[2]) : 16384;
  if (side < 64 || side > 16384 || side % 64 != 0) {
    std::fprintf(stderr, "make_hostile: SIDE is a multiple of 64 from 64 to 16384\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  bool ok = true;
  orl::hostile::MakeHostileFiles(side, [&](orl::hostile::HostileFile&& f) {
    std::string status = orl::bmp::StatusName(f.expected);
    for (char& c : status)
      if (c == ' ') c = '-';
    const std::filesystem::path path = std::filesystem::path(argv[1]) / (f.name + "." + status + ".bmp");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    ok = ok && static_cast<bool>(out);
    std::printf("%-48s %10zu bytes, %d x %d\n", path.filename().string().c_str(), f.bytes.size(), f.width, f.height);
  });
  return ok ? 0 : 1;
}
