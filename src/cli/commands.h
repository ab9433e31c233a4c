#pragma once

// The three commands of orlevane-bmp; each returns the exit status (0 all files
// fine, 1 any failed, 2 a usage error found after parsing).

#include <string>

#include "cli.h"

namespace orl::cli {

struct CommonOptions {
  InputOptions inputs;
  unsigned jobs = 0;  // 0: the cores
  bool json = false;
  bool quiet = false;
  bool noProgress = false;
};

struct ConvertOptions {
  CommonOptions common;
  std::string to;         // "png", "bmp" or "" (from the output's name)
  std::string outputDir;  // many files: the folder they go to
  std::string kind = "auto";
  std::string alpha = "straight";
  bool flip = false;
  bool force = false;
  int pngLevel = 6;
};

int RunInfo(const CommonOptions& options);
int RunCheck(const CommonOptions& options);
int RunConvert(const ConvertOptions& options);

}  // namespace orl::cli
