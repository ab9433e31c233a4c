// check: every picture of each file decoded (each entry of an icon), or the PNG
// stream validated, and a line a file with a summary.

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "commands.h"
#include "describe.h"
#include "picture.h"

namespace orl::cli {
namespace {

// What a file's pictures are called: an animated cursor's steps, an icon's entries.
const char* PictureWord(const orl::bmp::Info& info) { return std::string(info.container) == "ani" ? "step" : "entry"; }

using orl::bmp::Decoder;
using orl::bmp::Info;

// Files up to this size are read whole into the thread's reused buffer; larger ones
// the decoder reads itself, rows in pieces.
constexpr std::size_t kWholeFile = std::size_t{1} << 20;

struct CheckContext {
  MemoryBudget* budget = nullptr;
  bool describe = false;  // the header's fields for JSON
};

Outcome TooLarge(const Info& info) {
  return {Status::TooLarge, std::to_string(info.width) + " x " + std::to_string(info.height) +
                                " pixels, more than the " + std::to_string(orl::bmp::kMaxPixels) + " accepted"};
}

extern "C" int IgnoreRow(void*, std::int32_t, const void*) { return 0; }

// Every row decoded and dropped: the decoder holds one row of the picture, the
// pixel data in pieces and a compressed stream whole. `fileSize` (unknown for a
// stream) bounds what it holds beside its row; a decode that holds no more than a
// file read whole takes no share of the budget.
Outcome DecodeEntry(Decoder& decoder, int index, const CheckContext& context, const Info& info,
                    std::uint64_t fileSize) {
  if (std::uint64_t(info.width) * std::uint64_t(info.height) > orl::bmp::kMaxPixels) return TooLarge(info);
  const std::uint64_t pictureBytes = orl::bmp::MinStride(info.width, orl::bmp::PixelFormat::Rgba8) *
                                     static_cast<std::uint64_t>(info.height);
  const std::uint64_t held = std::min(fileSize, pictureBytes);
  MemoryBudget::Share share(held > kWholeFile ? context.budget : nullptr, held);
  orl::bmp::DecodeOptions options;
  options.imageIndex = index;
  const Status status = decoder.DecodeRows(options, IgnoreRow, nullptr);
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

Found CheckPng(ByteSource& source, const CheckContext& context) {
  PngInfo png;
  Found found;
  found.outcome = InspectPng(source, png, true);
  if (png.width != 0 && context.describe) found.fields = DescribePngJson(png);
  return found;
}

// Where a file's decoders read: its bytes read whole, else the file by its name, or
// for "-" the one stream.
struct Origin {
  const std::string& path;
  const FileBytes* bytes = nullptr;
  std::uint64_t fileSize = UINT64_MAX;  // unknown for a stream
  Decoder Open() const {
    return bytes != nullptr ? Decoder::OpenMemory(bytes->data, bytes->size) : Decoder::OpenFile(path.c_str());
  }
};

Found CheckBmp(Decoder& decoder, const Origin& origin, const CheckContext& context) {
  Found found;
  Info info;
  Status status = decoder.ReadInfo(info);
  if (status != Status::Ok) {
    found.outcome = {status, decoder.Message()};
    return found;
  }
  if (context.describe) found.fields = DescribeJson(info);
  // Standard input is read once: only the picture decoded by default.
  const std::uint32_t count = origin.path == "-" ? 1 : std::max<std::uint32_t>(info.images, 1);
  if (count == 1) {
    found.outcome = DecodeEntry(decoder, -1, context, info, origin.fileSize);
    if (found.outcome.ok()) found.warnings = decoder.Warnings();
    return found;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Decoder entryDecoder = i == 0 ? std::move(decoder) : origin.Open();
    Info entry;
    status = entryDecoder.ReadImageInfo(static_cast<int>(i), entry);
    Outcome outcome = status == Status::Ok
                          ? DecodeEntry(entryDecoder, static_cast<int>(i), context, entry, origin.fileSize)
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

// A file larger than kWholeFile: the decoder opens it itself; only a file it cannot
// open or does not take for BMP is looked at again, for PNG or for the reason.
Found CheckLargeFile(const Origin& origin, const CheckContext& context) {
  Decoder decoder = origin.Open();
  Found found = CheckBmp(decoder, origin, context);
  if (found.outcome.status == Status::CannotOpen || found.outcome.status == Status::NotBmp) {
    OpenedInput opened;
    Outcome outcome = OpenInput(origin.path, opened);
    if (!outcome.ok()) return {outcome, nullptr};
    if (opened.png) return CheckPng(opened.source, context);
  }
  return found;
}

Found CheckFile(const Input& input, const CheckContext& context) {
  if (!input.error.empty()) return {{Status::CannotOpen, input.error}, nullptr};
  if (input.path == "-") {
    OpenedInput opened;
    Outcome outcome = OpenInput("-", opened);
    if (!outcome.ok()) return {outcome, nullptr};
    if (opened.png) return CheckPng(opened.source, context);
    Decoder decoder = Decoder::OpenStream(ReadByteSource, &opened.source);
    return CheckBmp(decoder, Origin{input.path}, context);
  }
  FileBytes bytes;
  if (Outcome opened = ReadSmallFile(input.path, kWholeFile, bytes); !opened.ok()) return {opened, nullptr};
  if (bytes.data == nullptr) return CheckLargeFile(Origin{input.path, nullptr, bytes.fileSize}, context);
  // PNG, another format or the decoder's: the signatures exclude each other.
  ByteSource source;
  MemorySource(bytes, source);
  if (source.headSize >= sizeof kPngSignature && std::memcmp(source.head, kPngSignature, sizeof kPngSignature) == 0)
    return CheckPng(source, context);
  if (const char* other = ForeignFormat(source))
    return {{Status::NotBmp, std::string("unsupported format: ") + other}, nullptr};
  const Origin origin{input.path, &bytes, bytes.size};
  Decoder decoder = origin.Open();
  return CheckBmp(decoder, origin, context);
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
