// convert of an animated cursor: one picture a step, each named for its step beside
// the output's name, each written as any converted picture is.

#include <filesystem>
#include <string>

#include "icon.h"

namespace orl::cli {

namespace fs = std::filesystem;

// False means the file could not be read or is no animated cursor; `steps` then keeps its old
// value.
bool AnimatedSteps(const std::string& path, std::uint32_t& steps) {
  orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenFile(path.c_str());
  orl::bmp::Info info;
  if (decoder.ReadInfo(info) != Status::Ok || std::string(info.container) != "ani") return false;
  steps = info.images;
  return true;
}

// Puts the step between stem and extension: "out/a.png" at step 0 becomes "out/a-0.png".
std::string StepName(const std::string& output, std::uint32_t step) {
  const fs::path path(output);
  fs::path name = path.stem();
  name += "-" + std::to_string(step);
  name += path.extension();
  return (path.parent_path() / name).string();
}

// The first failure ends the loop, and the files of earlier steps stay in place. Zero steps
// succeed with nothing written.
Outcome ConvertSteps(const std::string& input, const std::string& output, std::uint32_t steps,
                     const ReadOptions& read, const WriteOptions& write) {
  for (std::uint32_t step = 0; step < steps; ++step) {
    const std::string name = StepName(output, step);
    std::error_code ec;
    // symlink_status does not follow links, so even a link to nothing counts as an existing file.
    if (!write.force && fs::symlink_status(name, ec).type() != fs::file_type::not_found)
      return {Status::WriteFailed, name + " exists (--force replaces it)"};
    ReadOptions options = read;
    options.imageIndex = static_cast<int>(step);
    Picture picture;
    Outcome outcome = ReadPicture(input, options, picture);
    if (outcome.ok()) outcome = WritePicture(name, picture, write, 1);
    if (!outcome.ok()) {
      // Messages count from 1 but names from 0: a failure on "a-0.png" of 12 reads "step 1 of 12".
      outcome.message = "step " + std::to_string(step + 1) + " of " + std::to_string(steps) + ": " + outcome.message;
      return outcome;
    }
  }
  return {};
}

}  // namespace orl::cli
