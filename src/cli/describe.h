#pragma once

// The header fields of a picture as a person reads them, as JSON, and through a
// format string of info --format.

#include <string>

#include "picture.h"
#include "report.h"

namespace orl::cli {

std::string HeaderName(std::uint32_t headerSize);
std::string CompressionName(const orl::bmp::Info& info);
std::string ColourSpaceName(const orl::bmp::Info& info);
std::string IntentName(const orl::bmp::Info& info);
// The readable block of one picture's fields, each line starting with `indent`.
std::string DescribeText(const orl::bmp::Info& info, const std::string& indent);
ordered_json DescribeJson(const orl::bmp::Info& info);
std::string DescribePngText(const PngInfo& info, const std::string& indent);
ordered_json DescribePngJson(const PngInfo& info);
// "label         value\n" after `indent`, as the blocks above line up.
std::string FieldLine(const std::string& indent, const char* label, const std::string& value);

// info --format: %f path, %w width, %h height, %k kind, %b bits a pixel, %c
// compression, %m container, %n images, %s file size, %x and %y dpi, %% a percent
// sign, %[NAME] any field of the JSON output (a.b for a field inside another), and
// the escapes \n, \t and \\. False, with `error` set, for an unknown field letter.
bool CheckFormat(const std::string& format, std::string& error);
// The format with each field of `fields` put in; a field the file has not is empty.
std::string RenderFormat(const std::string& format, const ordered_json& fields);
// The field at a dotted name ("masks.red", "entries.0.kind"); null when none.
const ordered_json* FindField(const ordered_json& fields, const std::string& name);

}  // namespace orl::cli
