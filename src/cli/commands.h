#pragma once

// The commands of orlevane-bmp; each returns the exit status (0 all files fine, 1
// any failed, 2 a usage error found after parsing; compare: 0 equal, 1 different,
// 2 an error).

#include <string>

#include "report.h"

namespace orl::cli {

struct InfoOptions {
  CommonOptions common;
  std::string format;  // --format: a line a file instead of the block
  std::string fields;  // --fields a,b,c: JSON of those fields alone
  bool palette = false;
  bool colours = false;
};

struct CheckOptions {
  CommonOptions common;
  bool strict = false;  // files with warnings fail
};

struct ConvertOptions {
  CommonOptions common;
  std::string to;         // a format's name, or "" (from the output's name)
  std::string outputDir;  // many files: the folder they go to
  std::string kind = "auto";
  std::string alpha = "straight";
  bool flip = false;
  bool force = false;
  bool forceFormat = false;  // --to wins over an output name of another format
  int pngLevel = 6;
  int quality = -1;          // -1: the format's default
  std::string background = "white";
  bool partial = false;             // a damaged BMP file's rows written all the same
  std::string colour = "srgb";      // "as-stored": no embedded profile applied
  bool keepProfile = false;         // the embedded profile written with the pixels
};

struct CompareOptions {
  std::string a, b;
  int fuzz = 0;
  std::string diff;  // a PNG of where they differ; "" for none
  bool json = false;
  bool force = false;
};

int RunInfo(const InfoOptions& options);
int RunCheck(const CheckOptions& options);
int RunConvert(const ConvertOptions& options);
int RunCompare(const CompareOptions& options);

}  // namespace orl::cli
