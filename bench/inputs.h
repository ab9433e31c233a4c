#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagegen.h"

// The benchmark inputs, written once per run to a temporary folder.
namespace orl::bench {

// Side of the square decode inputs, and of the six texture inputs.
inline constexpr int kDecodeSide = 4096;
inline constexpr int kFaceSide = 1024;
// Sides of the smaller decode inputs, which show what a load costs besides its pages.
inline constexpr int kSmallSides[] = {256, 1024};

struct Kind {
  const char* name;   // short, for benchmark names: "rgb24"
  const char* label;  // for the summary: "24-bit"
  orl::enc::Format format;
  bool runLength;
  bool stbReads;  // stb_image reads every kind but the run-length ones
};

// The decode kinds, in the order of the summary.
const std::vector<Kind>& DecodeKinds();
// The kinds decoded at the smaller sides too.
const std::vector<Kind>& SmallKinds();
// The formats of the six texture inputs: those of the cube's faces in data/.
const std::vector<Kind>& FaceKinds();

struct Input {
  Kind kind;
  std::string path;
  std::uint64_t fileBytes = 0;
  int width = 0;
  int height = 0;
  // Checked once, right after writing: whether LoadBMP takes the file and gives back
  // the picture it was made from, and the same for stb_image. Empty when all is well.
  bool loadRefused = false;
  std::string loadNote;
  bool stbRefused = false;
  std::string stbNote;

  std::uint64_t ImageBytes() const { return std::uint64_t(width) * std::uint64_t(height) * 4; }
};

struct InputSet {
  std::string folder;
  std::vector<Input> decode;  // one per DecodeKinds() entry
  std::vector<Input> faces;   // one per FaceKinds() entry
  std::vector<Input> small;   // per SmallKinds() entry, one per side of kSmallSides
};

// Writes the inputs on the first call (a few seconds) and returns them.
const InputSet& Inputs();
bool InputsWritten();
// Deletes the files and the folder, unless ORLEVANE_BENCH_KEEP_INPUTS is set.
void RemoveInputs();

}  // namespace orl::bench
