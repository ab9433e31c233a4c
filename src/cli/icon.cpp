// orlevane-bmp icon: an icon or cursor from pictures, one entry an input in the
// order given, or entries of the sizes asked for, each resampled from the nearest
// input at least as large (else the largest one), or from a larger size made
// already, the largest sizes first.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "icon.h"

namespace orl::cli {
namespace {

namespace fs = std::filesystem;
using orl::bmp::EntryKind;
using orl::bmp::IconEntry;

int Usage(const std::string& message) {
  std::fprintf(stderr, "orlevane-bmp icon: %s\n", message.c_str());
  return 2;
}

int Failure(const std::string& what, const Outcome& outcome) {
  std::fprintf(stderr, "%s: %s: %s\n", what.c_str(), orl::bmp::StatusName(outcome.status), outcome.message.c_str());
  return 1;
}

// "16,32,48": numbers from 1 to 65535, each once.
bool ParseList(const std::string& text, std::size_t most, std::vector<int>& out) {
  out.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos) return false;
    out.push_back(std::stoi(item));
    at = comma + 1;
  }
  return !out.empty() && out.size() <= most;
}

// The input an entry of `size` is made from: the smallest at least as large on both
// sides, else the largest.
std::size_t SourceFor(const std::vector<Picture>& inputs, int size) {
  std::size_t best = inputs.size(), largest = 0;
  auto area = [&](std::size_t i) { return std::uint64_t(inputs[i].width) * std::uint64_t(inputs[i].height); };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (area(i) > area(largest)) largest = i;
    if (inputs[i].width >= size && inputs[i].height >= size && (best == inputs.size() || area(i) < area(best)))
      best = i;
  }
  return best < inputs.size() ? best : largest;
}

// The pictures of `sizes` (square) in `pictures`, in that order: an input of
// exactly the size as it is, the others resampled into `made`. Each size is made
// from its input (SourceFor), or, where a size already made from that input by
// shrinking it is at least twice as large, from the smallest such: a favicon's
// small sizes then read a 256-pixel picture instead of the whole input, and the
// second resampling at a ratio of 2 or more changes them by about a level at most.
Outcome MakeSizes(const std::vector<Picture>& inputs, const std::vector<int>& sizes, unsigned threads,
                  std::vector<Picture>& made, std::vector<const Picture*>& pictures) {
  const std::size_t n = sizes.size();
  std::vector<std::size_t> order(n), source(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> from(n, kNone);  // the size resampled from; kNone: the input
  std::vector<bool> asItIs(n, false), direct(n, false), needed(inputs.size(), false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = order[i];
    const int size = sizes[k];
    source[k] = SourceFor(inputs, size);
    const Picture& in = inputs[source[k]];
    if (in.width == size && in.height == size) {
      asItIs[k] = true;
      continue;
    }
    for (std::size_t j = 0; j < i; ++j) {  // larger sizes, the smallest last
      const std::size_t m = order[j];
      if (direct[m] && source[m] == source[k] && sizes[m] >= 2 * size && sizes[m] < in.width &&
          sizes[m] < in.height)
        from[k] = m;
    }
    direct[k] = from[k] == kNone;
    needed[source[k]] = needed[source[k]] || direct[k];
  }
  // Each input resampled as RGBA8, converted once (an RGBA8 input is used as it is).
  std::vector<Picture> converted(inputs.size());
  std::vector<const Picture*> rgba(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    rgba[i] = &inputs[i];
    if (needed[i] && inputs[i].format != orl::bmp::PixelFormat::Rgba8) {
      converted[i] = AsRgba8(inputs[i]);
      rgba[i] = &converted[i];
    }
  }
  made.assign(n, Picture{});
  std::vector<ResizeJob> first, second;
  for (std::size_t k = 0; k < n; ++k) {
    if (direct[k]) first.push_back({rgba[source[k]], sizes[k], sizes[k], &made[k]});
    if (from[k] != kNone) second.push_back({&made[from[k]], sizes[k], sizes[k], &made[k]});
  }
  if (Outcome r = ResizeAll(first, threads); !r.ok()) return r;
  if (Outcome r = ResizeAll(second, threads); !r.ok()) return r;
  for (std::size_t k = 0; k < n; ++k) pictures.push_back(asItIs[k] ? &inputs[source[k]] : &made[k]);
  return {};
}

std::string Describe(Status status) {
  switch (status) {
    case Status::InvalidArgument: return "an entry the writer refuses (1 to 65535 pixels a side, the hotspot inside)";
    case Status::TooLarge: return "the icon would pass 4 GiB";
    case Status::Unsupported: return "this build writes no PNG entries";
    case Status::WriteFailed: return "the file cannot be written";
    default: return orl::bmp::StatusName(status);
  }
}

}  // namespace

CLI::App* AddIconCommand(CLI::App& app, IconOptions& o) {
  CLI::App* icon = app.add_subcommand("icon", "Make an icon (.ico) or a cursor (.cur) from pictures.");
  icon->add_option("inputs", o.inputs, "pictures: BMP, DIB, icons, cursors, PNG (- for standard input)")
      ->type_name("IN")
      ->required();
  icon->add_option("-o,--output", o.output, "the icon or cursor to write (- for standard output)")
      ->type_name("OUT")
      ->required();
  icon->add_option("--sizes", o.sizes, "entries of these sizes (square), each from the nearest input as large")
      ->type_name("N,N...");
  icon->add_flag("--cursor", o.cursor, "write a cursor, with a hotspot");
  icon->add_option("--hotspot", o.hotspot, "the cursor's hotspot in the first input's pixels (default 0,0)")
      ->type_name("X,Y");
  icon->add_option("--png-from", o.pngFrom, "entries with a side this large or larger are PNG streams (default 256)")
      ->type_name("N")
      ->check(CLI::Range(1, 65536));
  icon->add_flag("-f,--force", o.force, "replace an existing output file");
  icon->footer(R"(Without --sizes each input gives one entry of its own size, in the order given.
With --sizes each size gives a square entry, resampled from the smallest input at
least that large on both sides (else the largest) with stb_image_resize, in linear
light and weighted by alpha; an input of exactly that size is taken as it is. A size
is made from a larger entry already shrunk from the same input when that entry is at
least twice its size (16, 32 and 48 from 256), which is faster and looks the same.
Entries with a side of --png-from or more are PNG streams, the others 32-bit BMP
entries with alpha and their AND mask (24-bit where every pixel is opaque). With
--cursor the hotspot, given in the first input's pixels, is scaled to each entry.
The file is written beside its name and renamed into place when complete; an
existing file is replaced only with --force.

Example:
  orlevane-bmp icon --sizes 16,32,48,256 -o favicon.ico logo.png)");
  return icon;
}

int RunIcon(const IconOptions& o) {
  std::vector<int> sizes, hotspot{0, 0};
  if (!o.sizes.empty() && !ParseList(o.sizes, 65535, sizes))
    return Usage("--sizes takes numbers from 1 to 65535 separated by commas, such as 16,32,48,256");
  for (const int s : sizes)
    if (s < 1 || s > 65535 || std::count(sizes.begin(), sizes.end(), s) > 1)
      return Usage("--sizes: " + std::to_string(s) + " is not a size from 1 to 65535 given once");
  if (!o.hotspot.empty() && !o.cursor) return Usage("--hotspot needs --cursor");
  if (!o.hotspot.empty() && (!ParseList(o.hotspot, 2, hotspot) || hotspot.size() != 2))
    return Usage("--hotspot takes X,Y");
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > (o.inputs.size() > 1 ? 0 : 1))
    return Usage("standard input (-) can only be read as the one input");
  if (o.output == "-" && isatty(STDOUT_FILENO) == 1) return Usage("standard output is a terminal");
  std::error_code ec;
  if (!o.force && o.output != "-" && fs::symlink_status(o.output, ec).type() != fs::file_type::not_found)
    return Failure(o.output, {Status::WriteFailed, o.output + " exists (--force replaces it)"});

  std::vector<Picture> inputs(o.inputs.size());
  ReadOptions read;
  read.threads = DefaultJobs();  // the cores this process may run on
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (Outcome r = ReadPicture(o.inputs[i], read, inputs[i]); !r.ok()) return Failure(o.inputs[i], r);
  const Picture& first = inputs[0];
  if (hotspot[0] >= first.width || hotspot[1] >= first.height)
    return Failure(o.inputs[0], {Status::InvalidArgument, "the hotspot " + o.hotspot + " lies outside its " +
                                                              std::to_string(first.width) + " x " +
                                                              std::to_string(first.height) + " pixels"});

  // The pictures of the entries: the inputs themselves, or resampled.
  std::vector<Picture> made;
  std::vector<const Picture*> pictures;
  if (sizes.empty()) {
    for (const Picture& p : inputs) pictures.push_back(&p);
  } else if (Outcome r = MakeSizes(inputs, sizes, read.threads, made, pictures); !r.ok()) {
    return Failure(o.output, r);
  }

  std::vector<IconEntry> entries;
  for (const Picture* p : pictures) {
    IconEntry e;
    e.pixels = p->pixels.data();
    e.stride = static_cast<std::ptrdiff_t>(p->Stride());
    e.width = p->width;
    e.height = p->height;
    e.format = p->format;
    e.kind = p->width >= o.pngFrom || p->height >= o.pngFrom ? EntryKind::Png : EntryKind::Bmp;
    // The hotspot scaled from the first input's pixels to this entry's.
    e.hotspotX = static_cast<std::int32_t>(std::min<std::int64_t>(
        p->width - 1, std::int64_t{hotspot[0]} * p->width / std::max(first.width, 1)));
    e.hotspotY = static_cast<std::int32_t>(std::min<std::int64_t>(
        p->height - 1, std::int64_t{hotspot[1]} * p->height / std::max(first.height, 1)));
    entries.push_back(e);
  }
  if (entries.size() > 65535) return Usage("an icon holds at most 65535 entries");
  const auto count = static_cast<std::uint32_t>(entries.size());
  Status status;
  if (o.output == "-") {
    std::vector<std::uint8_t> bytes;
    status = orl::bmp::EncodeIconMemory(bytes, entries.data(), count, o.cursor);
    if (status == Status::Ok &&
        (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0))
      status = Status::WriteFailed;
  } else {
    status = orl::bmp::EncodeIconFile(o.output.c_str(), entries.data(), count, o.cursor);
  }
  if (status != Status::Ok) return Failure(o.output, {status, Describe(status)});
  return 0;
}

}  // namespace orl::cli
