// check: every picture of each file decoded (each entry of an icon), or the PNG
// stream validated, and a line a file with a summary.

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "commands.h"
#include "describe.h"
#include "picture.h"

namespace orl::cli {
namespace {

// What a file's pictures are called: an animated cursor's steps, an icon's entries.
const char* PictureWord(const orl::bmp::Info& info) { return std::string(info.container) == "ani" ? "step" : "entry"; }

using orl::bmp::Decoder;
using orl::bmp::Info;

// Blocks larger than this are not kept for the thread's next file: the memory
// budget counts a file's block only while the file is checked.
constexpr std::size_t kKeptScratch = std::size_t{64} << 20;

// One reused pixel buffer a thread, for decodes whose pixels are not kept.
struct Scratch {
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t size = 0;

  std::uint8_t* Get(std::size_t bytes) {
    bytes = std::max<std::size_t>(bytes, 1);
    if (bytes > size) {
      block.reset();
      size = 0;
      block.reset(new (std::nothrow) std::uint8_t[bytes]);
      if (block == nullptr) return nullptr;
      size = bytes;
    }
    return block.get();
  }
  void Trim() {
    if (size > kKeptScratch) {
      block.reset();
      size = 0;
    }
  }
};

thread_local Scratch tScratch;

struct CheckContext {
  unsigned threads = 1;
  MemoryBudget* budget = nullptr;
  bool describe = false;  // the header's fields for JSON
};

Outcome TooLarge(const Info& info) {
  return {Status::TooLarge, std::to_string(info.width) + " x " + std::to_string(info.height) +
                                " pixels, more than the " + std::to_string(orl::bmp::kMaxPixels) + " accepted"};
}

Outcome DecodeEntry(Decoder& decoder, int index, const CheckContext& context, const Info& info) {
  if (std::uint64_t(info.width) * std::uint64_t(info.height) > orl::bmp::kMaxPixels) return TooLarge(info);
  const std::size_t stride = orl::bmp::MinStride(info.width, orl::bmp::PixelFormat::Rgba8);
  const std::size_t bytes = stride * static_cast<std::size_t>(info.height);
  MemoryBudget::Share share(context.budget, bytes);
  std::uint8_t* pixels = tScratch.Get(bytes);
  if (pixels == nullptr) return {Status::OutOfMemory, "no memory for " + std::to_string(bytes) + " bytes of pixels"};
  orl::bmp::DecodeOptions options;
  options.threads = context.threads;
  options.imageIndex = index;
  const Status status = decoder.Decode(options, pixels, static_cast<std::ptrdiff_t>(stride), std::max<std::size_t>(bytes, 1));
  tScratch.Trim();
  if (status != Status::Ok) return {status, decoder.Message()};
  return {};
}

// What a check found of a file: its outcome and, when the headers were read, their
// fields as JSON.
struct Found {
  Outcome outcome;
  ordered_json fields;  // null when not described
  std::uint32_t warnings = 0;  // what the decoder tolerated
};

Found CheckPng(OpenedInput& input, const CheckContext& context) {
  PngInfo png;
  Found found;
  found.outcome = InspectPng(input.source, png, true);
  if (png.width != 0 && context.describe) found.fields = DescribePngJson(png);
  return found;
}

Found CheckBmp(Decoder& decoder, const std::string& path, const CheckContext& context) {
  Found found;
  Info info;
  Status status = decoder.ReadInfo(info);
  if (status != Status::Ok) {
    found.outcome = {status, decoder.Message()};
    return found;
  }
  if (context.describe) found.fields = DescribeJson(info);
  // Standard input is read once: only the picture decoded by default.
  const std::uint32_t count = path == "-" ? 1 : std::max<std::uint32_t>(info.images, 1);
  if (count == 1) {
    found.outcome = DecodeEntry(decoder, -1, context, info);
    if (found.outcome.ok()) found.warnings = decoder.Warnings();
    return found;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Decoder entryDecoder = i == 0 ? std::move(decoder) : Decoder::OpenFile(path.c_str());
    Info entry;
    status = entryDecoder.ReadImageInfo(static_cast<int>(i), entry);
    Outcome outcome = status == Status::Ok ? DecodeEntry(entryDecoder, static_cast<int>(i), context, entry)
                                           : Outcome{status, entryDecoder.Message()};
    if (!outcome.ok()) {
      outcome.message = std::string(PictureWord(info)) + " " + std::to_string(i + 1) + " of " + std::to_string(count) +
                        ": " + outcome.message;
      found.outcome = outcome;
      found.warnings = 0;
      return found;
    }
    found.warnings |= entryDecoder.Warnings();
  }
  return found;
}

Found CheckFile(const Input& input, const CheckContext& context) {
  if (!input.error.empty()) return {{Status::CannotOpen, input.error}, nullptr};
  if (input.path == "-") {
    OpenedInput opened;
    Outcome outcome = OpenInput("-", opened);
    if (!outcome.ok()) return {outcome, nullptr};
    if (opened.png) return CheckPng(opened, context);
    Decoder decoder = Decoder::OpenStream(ReadByteSource, &opened.source);
    return CheckBmp(decoder, "-", context);
  }
  // The decoder opens the file itself; only a file it cannot open or does not take
  // for BMP is looked at again, for PNG or for the reason.
  Decoder decoder = Decoder::OpenFile(input.path.c_str());
  Found found = CheckBmp(decoder, input.path, context);
  if (found.outcome.status == Status::CannotOpen || found.outcome.status == Status::NotBmp) {
    OpenedInput opened;
    Outcome outcome = OpenInput(input.path, opened);
    if (!outcome.ok()) return {outcome, nullptr};
    if (opened.png) return CheckPng(opened, context);
  }
  return found;
}

struct Checked {
  std::string text;
  Outcome outcome;
  std::uint32_t warnings = 0;
};

}  // namespace

int RunCheck(const CheckOptions& options) {
  const CommonOptions& common = options.common;
  std::vector<Input> inputs;
  if (const int usage = Gather(common, inputs); usage != 0) return usage;
  const std::uint64_t limit = MemoryLimit(common);
  if (limit == 0) return 2;
  MemoryBudget budget(limit);
  std::vector<Checked> results(inputs.size());
  const unsigned jobs = Jobs(common);
  CheckContext context;
  // One file alone gets the threads for itself.
  context.threads = inputs.size() == 1 ? jobs : 1;
  context.budget = &budget;
  context.describe = common.json;
  Tally tally;
  tally.total = inputs.size();
  RunInOrder(
      inputs.size(), jobs, Progress(common),
      [&](std::size_t i) {
        Checked& r = results[i];
        Found found = CheckFile(inputs[i], context);
        r.outcome = found.outcome;
        r.warnings = found.warnings;
        const bool failed = !r.outcome.ok() || (options.strict && r.warnings != 0);
        if (common.quiet && !failed) return;
        if (common.json) {
          ordered_json j = JsonHead(inputs[i].path, r.outcome);
          if (r.outcome.ok()) j["warnings"] = WarningJson(r.warnings);
          if (!found.fields.is_null()) j.update(found.fields);
          r.text = Dump(j);
        } else if (r.warnings == 0) {
          r.text = Line(inputs[i].path, r.outcome);
        } else if (options.strict) {
          r.text = inputs[i].path + ": warnings: " + WarningList(r.warnings) + "\n";
        } else {
          r.text = inputs[i].path + ": ok (warnings: " + WarningList(r.warnings) + ")\n";
        }
      },
      [&](std::size_t i) {
        Write(stdout, results[i].text);
        if (options.strict && results[i].outcome.ok() && results[i].warnings != 0) {
          tally.AddStrict();
        } else {
          tally.Add(results[i].outcome, results[i].warnings != 0);
        }
        results[i] = {};
      });
  const std::string summary = common.json ? tally.Json("ok") : tally.Text("ok");
  Write(stdout, summary);
  std::fflush(stdout);
  return tally.Failed() == 0 && tally.done == tally.total ? 0 : 1;
}

}  // namespace orl::cli
