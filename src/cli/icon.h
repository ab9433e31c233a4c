#pragma once

// orlevane-bmp's icons and animated cursors: the icon command (icon.cpp), the
// resampler that makes an icon's sizes (resize.cpp), and convert's handling of an
// animated cursor's steps (steps.cpp).

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "picture.h"

namespace orl::cli {

struct IconOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string sizes;    // "16,32,48,256": those sizes from one input; "": one entry an input
  bool cursor = false;  // a .cur with a hotspot
  std::string hotspot;  // "X,Y" in the first input's pixels
  int pngFrom = 256;    // entries with a side this large and larger are PNG streams
  bool force = false;
};

// Adds the icon command to the program; RunIcon runs it once parsed.
CLI::App* AddIconCommand(CLI::App& app, IconOptions& options);
int RunIcon(const IconOptions& options);

// The picture as 8-bit RGBA (RGB gains alpha 255; 16-bit samples rounded).
Picture AsRgba8(const Picture& picture);
// RGBA8 pictures resampled by stb_image_resize, each `in` to width x height in `out`:
// in linear light (the samples taken as sRGB), each colour weighted by its alpha,
// on up to `threads` threads. The pixels do not depend on the number of threads.
struct ResizeJob {
  const Picture* in;
  int width, height;
  Picture* out;
};
Outcome ResizeAll(const std::vector<ResizeJob>& jobs, unsigned threads);

// Whether the file is an animated cursor, and how many steps it has.
bool AnimatedSteps(const std::string& path, std::uint32_t& steps);
// The name of step `step`'s picture: NAME-STEP.EXT for the output NAME.EXT.
std::string StepName(const std::string& output, std::uint32_t step);
// Writes each step of an animated cursor to its StepName; stops at the first failure.
Outcome ConvertSteps(const std::string& input, const std::string& output, std::uint32_t steps,
                     const ReadOptions& read, const WriteOptions& write);

}  // namespace orl::cli
