#pragma once

// info --palette and --colours: a file's palette entries and the count of distinct
// colours of its decoded picture, added to its fields and its block.

#include <string>

#include "picture.h"
#include "report.h"

namespace orl::cli {

// The entries (red, green, blue, alpha each) as a list in `fields` and lines of the block.
void AddPalette(const std::vector<std::uint8_t>& rgba, ordered_json& fields, std::string& block);
Outcome AddColourCount(const std::string& path, const ReadOptions& read, ordered_json& fields, std::string& block);
// The distinct colours (alpha included) of a picture.
std::uint64_t CountColours(const Picture& picture);

}  // namespace orl::cli
