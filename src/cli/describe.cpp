// The header fields of a BMP picture as a person reads them, and as JSON.

#include <cinttypes>
#include <cmath>

#include "describe.h"

namespace orl::cli {
namespace {

// Packs a four-letter code with its first letter in the top byte: "sRGB" gives 0x73524742. The
// array of 5 is four letters and the closing zero, so a literal of another length does not
// compile. Going through unsigned char keeps a negative char from spreading its sign over the
// other bytes.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Compression numbers 3 and 4 mean different things under these two headers, which is why
// CompressionName asks. The 12-byte OS/2 1.x header is not among them.
bool Os2v2(std::uint32_t headerSize) { return headerSize == 16 || headerSize == 64; }
// The colour-space fields exist from the 108-byte header on, the intent from 124.
bool HasColourSpace(const orl::bmp::Info& info) { return info.headerSize >= 108; }
bool HasIntent(const orl::bmp::Info& info) { return info.headerSize >= 124; }

// Pixels per metre as dots per inch, to a tenth, without a trailing ".0".
std::string Dpi(std::int32_t pixelsPerMetre) {
  char text[32];
  // Scaled by ten, rounded and scaled back: 2835 a metre is 72.009 dpi and becomes 72, printed
  // "72"; 3000 a metre becomes 76.2 and keeps its decimal.
  const double dpi = std::round(pixelsPerMetre * 0.0254 * 10) / 10;
  if (dpi == std::floor(dpi)) {
    std::snprintf(text, sizeof text, "%.0f", dpi);
  } else {
    std::snprintf(text, sizeof text, "%.1f", dpi);
  }
  return text;
}

// Must round as Dpi does, or the numbers and the "dpi" string in the same JSON would disagree.
double DpiNumber(std::int32_t pixelsPerMetre) { return std::round(pixelsPerMetre * 0.0254 * 10) / 10; }

// The decoder's static names; never null, but a null would print as "".
const char* Text(const char* s) { return s != nullptr ? s : ""; }

// Padded to eight digits so that masks line up by position: 0xff prints as 0x000000ff. The result
// takes 11 bytes with its closing zero.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

// The caller gives both forms, as "entry" and "entries" differ by more than an s. Zero takes the
// plural: "0 images".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The header's size is what tells the versions apart, so it is the sole input. A size not listed
// gives "unknown"; DescribeText prints the number beside the name, so nothing is lost.
std::string HeaderName(std::uint32_t headerSize) {
  switch (headerSize) {
    case 12: return "OS/2 1.x";
    case 16: return "OS/2 2.x, short";
    case 64: return "OS/2 2.x";
    case 40: return "Windows, version 3";
    case 52: return "Windows, version 3 with RGB masks";
    case 56: return "Windows, version 3 with RGBA masks";
    case 108: return "Windows, version 4";
    case 124: return "Windows, version 5";
    default: return "unknown";
  }
}

std::string CompressionName(const orl::bmp::Info& info) {
  switch (info.compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    // The header decides between two meanings: number 4 is RLE24 under a 64-byte header but JPEG
    // under a 40-byte one.
    case 3: return Os2v2(info.headerSize) ? "Huffman 1D" : "bit fields";
    case 4: return Os2v2(info.headerSize) ? "RLE24" : "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit fields";
    case 11: return "CMYK";
    case 12: return "CMYK RLE8";
    case 13: return "CMYK RLE4";
    default: return "unknown";
  }
}

std::string ColourSpaceName(const orl::bmp::Info& info) {
  // A shorter header has no such field, so the stored value is not looked at and even a zero is
  // not taken for calibrated RGB.
  if (!HasColourSpace(info)) return "none";
  const std::uint32_t cs = info.colourSpace;
  if (cs == 0) return "calibrated RGB";
  if (cs == FourCc("sRGB")) return "sRGB";
  if (cs == FourCc("Win ")) return "system default";
  if (cs == FourCc("LINK")) return "linked profile";
  if (cs == FourCc("MBED")) return "embedded profile";
  std::string code;
  // Unpacks an unlisted code in FourCc's order, top byte first. 0x41424344 gives unknown ("ABCD").
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(cs >> shift & 0xff);
    // One byte outside printable ASCII turns the whole code into hex, so control characters do not
    // reach the output. Bytes above 0x7f fail whether char is signed (below 0x20) or not (above
    // 0x7e).
    if (c < 0x20 || c > 0x7e) return "unknown (" + Hex(cs) + ")";
    code += c;
  }
  return "unknown (\"" + code + "\")";
}

// "none" has two causes: a header too short for the field, or a stored 0. The known values are
// single bits, not a running count, so 3 is reported as unknown (3).
std::string IntentName(const orl::bmp::Info& info) {
  if (!HasIntent(info)) return "none";
  switch (info.intent) {
    case 0: return "none";
    case 1: return "saturation";
    case 2: return "relative colorimetric";
    case 4: return "perceptual";
    case 8: return "absolute colorimetric";
    default: return "unknown (" + std::to_string(info.intent) + ")";
  }
}

// Pads the label to 14 columns so the values line up; "colour space", 12 letters, gets two spaces.
// A label of 14 or more would touch its value, and one over 31 would be cut. The value is added
// outside the buffer, so its length is free.
std::string FieldLine(const std::string& indent, const char* label, const std::string& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%-14s", label);
  return indent + text + value + "\n";
}

// Builds the block line by line in a fixed order, each line through FieldLine with the caller's
// indent. Zero counts and empty masks read as "none" here, where DescribeJson keeps the raw
// numbers.
std::string DescribeText(const orl::bmp::Info& info, const std::string& indent) {
  std::string out;
  auto line = [&](const char* name, const std::string& value) { out += FieldLine(indent, name, value); };
  line("container", std::string(Text(info.container)) + ", " + Plural(info.images, "image", "images"));
  line("size", std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels");
  line("row order", info.topDown ? "top-down" : "bottom-up");
  line("header", std::to_string(info.headerSize) + " bytes, " + HeaderName(info.headerSize));
  line("bits", std::to_string(info.bitCount) + " a pixel");
  line("compression", CompressionName(info) + " (" + std::to_string(info.compression) + ")");
  line("kind", Text(info.kind));
  line("palette", info.paletteEntries == 0 ? std::string("none") : Plural(info.paletteEntries, "entry", "entries"));
  const std::uint32_t* m = info.masks;
  // The OR is zero only when all four masks are, so a single mask in use prints the whole set.
  line("masks", (m[0] | m[1] | m[2] | m[3]) == 0
                    ? std::string("none")
                    : "red " + Hex(m[0]) + ", green " + Hex(m[1]) + ", blue " + Hex(m[2]) + ", alpha " + Hex(m[3]));
  line("alpha", info.hasAlpha ? "yes" : "no");
  line("resolution", std::to_string(info.xPixelsPerMetre) + " x " + std::to_string(info.yPixelsPerMetre) +
                         " pixels a metre (" + Dpi(info.xPixelsPerMetre) + " x " + Dpi(info.yPixelsPerMetre) +
                         " dpi)");
  line("colour space", ColourSpaceName(info));
  line("intent", IntentName(info));
  line("profile", info.profileSize == 0 ? std::string("none") : Plural(info.profileSize, "byte", "bytes"));
  line("pixel data", Plural(info.dataSize, "byte", "bytes") + " at offset " + std::to_string(info.dataOffset));
  // Made a std::string so that == below compares the letters and not two pointers.
  const std::string container = Text(info.container);
  if (container == "cur" || container == "ani") {
    line("hotspot", std::to_string(info.hotspotX) + ", " + std::to_string(info.hotspotY));
  }
  if (container == "ani") line("delay", std::to_string(info.delayMs) + " ms");
  return out;
}

// ordered_json keeps keys in the order they are added, so this order is the order of the output.
// Coded fields appear as the raw number and as a name. With a short header colour_space and intent
// still carry the stored number while their names say "none".
ordered_json DescribeJson(const orl::bmp::Info& info) {
  ordered_json j;
  j["container"] = Text(info.container);
  j["images"] = info.images;
  j["width"] = info.width;
  j["height"] = info.height;
  j["top_down"] = info.topDown;
  j["header_size"] = info.headerSize;
  j["header"] = HeaderName(info.headerSize);
  j["bit_count"] = info.bitCount;
  j["compression"] = info.compression;
  j["compression_name"] = CompressionName(info);
  j["kind"] = Text(info.kind);
  j["palette_entries"] = info.paletteEntries;
  j["masks"] = {{"red", info.masks[0]}, {"green", info.masks[1]}, {"blue", info.masks[2]}, {"alpha", info.masks[3]}};
  j["has_alpha"] = info.hasAlpha;
  j["x_pixels_per_metre"] = info.xPixelsPerMetre;
  j["y_pixels_per_metre"] = info.yPixelsPerMetre;
  j["x_dpi"] = DpiNumber(info.xPixelsPerMetre);
  j["y_dpi"] = DpiNumber(info.yPixelsPerMetre);
  j["dpi"] = Dpi(info.xPixelsPerMetre) + " x " + Dpi(info.yPixelsPerMetre);
  j["colour_space"] = info.colourSpace;
  j["colour_space_name"] = ColourSpaceName(info);
  j["intent"] = info.intent;
  j["intent_name"] = IntentName(info);
  j["profile_size"] = info.profileSize;
  j["data_offset"] = info.dataOffset;
  j["data_size"] = info.dataSize;
  const std::string container = Text(info.container);
  // Other containers lack these keys altogether instead of having them as null or zero, so a
  // reader of the JSON must test for them.
  if (container == "cur" || container == "ani") {
    j["hotspot_x"] = info.hotspotX;
    j["hotspot_y"] = info.hotspotY;
  }
  if (container == "ani") j["delay_ms"] = info.delayMs;
  return j;
}

namespace {

std::string PngColourName(int colourType) {
  switch (colourType) {
    case 0: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grey and alpha";
    case 6: return "RGBA";
    default: return "unknown";
  }
}

// Bit 4 of the colour type marks an alpha channel, set in 4 and 6 but not in 0, 2 or 3. Those
// types can still be transparent through the separate flag, as a palette picture often is.
bool PngAlpha(const PngInfo& info) { return (info.colourType & 4) != 0 || info.transparency; }

}  // namespace

std::string DescribePngText(const PngInfo& info, const std::string& indent) {
  std::string out;
  auto line = [&](const char* name, const std::string& value) { out += FieldLine(indent, name, value); };
  line("container", "png, 1 image");
  line("size", std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels");
  // Depth is per sample, so it is multiplied by the channels: 8-bit RGBA is 32 a pixel, 8 a
  // sample.
  line("bits", std::to_string(info.bitDepth * info.channels) + " a pixel, " + std::to_string(info.bitDepth) +
                   " a sample");
  line("colour type", PngColourName(info.colourType) + " (" + std::to_string(info.colourType) + ")");
  line("interlace", info.interlace != 0 ? "Adam7" : "none");
  line("palette", info.paletteEntries == 0 ? std::string("none") : Plural(info.paletteEntries, "entry", "entries"));
  line("alpha", PngAlpha(info) ? (info.transparency ? "yes (tRNS)" : "yes") : "no");
  line("resolution", std::to_string(info.xPixelsPerMetre) + " x " + std::to_string(info.yPixelsPerMetre) +
                         " pixels a metre (" + Dpi(info.xPixelsPerMetre) + " x " + Dpi(info.yPixelsPerMetre) +
                         " dpi)");
  // The first match wins: an embedded profile outranks the sRGB mark, and that outranks a gamma
  // value. DescribePngJson repeats this chain, so the two must change together.
  line("colour space", info.iccProfile ? "embedded profile" : info.srgb ? "sRGB" : info.gamma ? "gamma" : "none");
  return out;
}

// Uses DescribeJson's key names where the meaning is shared, so BMP and PNG results can be read
// alike. Keys such as top_down, masks and intent have no PNG counterpart here and are absent.
ordered_json DescribePngJson(const PngInfo& info) {
  ordered_json j;
  j["container"] = "png";
  j["images"] = 1;
  j["width"] = info.width;
  j["height"] = info.height;
  // Bits a whole pixel, to match what the key means for a BMP picture; the PNG's own per-sample
  // figure is bit_depth.
  j["bit_count"] = info.bitDepth * info.channels;
  j["bit_depth"] = info.bitDepth;
  j["colour_type"] = info.colourType;
  j["colour_type_name"] = PngColourName(info.colourType);
  j["interlace"] = info.interlace != 0;
  j["kind"] = "png";
  // A constant, since deflate is the one compression method that PNG defines.
  j["compression_name"] = "deflate";
  j["palette_entries"] = info.paletteEntries;
  j["has_alpha"] = PngAlpha(info);
  j["x_pixels_per_metre"] = info.xPixelsPerMetre;
  j["y_pixels_per_metre"] = info.yPixelsPerMetre;
  j["x_dpi"] = DpiNumber(info.xPixelsPerMetre);
  j["y_dpi"] = DpiNumber(info.yPixelsPerMetre);
  j["dpi"] = Dpi(info.xPixelsPerMetre) + " x " + Dpi(info.yPixelsPerMetre);
  j["colour_space_name"] = info.iccProfile ? "embedded profile" : info.srgb ? "sRGB" : info.gamma ? "gamma" : "none";
  return j;
}

}  // namespace orl::cli
