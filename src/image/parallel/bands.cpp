// Uncompressed and run-length pictures decoded in bands of rows on several threads.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "common/reason.h"
#include "decode/row_decoders.h"
#include "io/source.h"
#include "output/convert.h"
#include "parallel/bands.h"
#include "parallel/threads.h"

namespace orl::bmp {
namespace {

struct Band {
  int first = 0;  // the band's first stored row
  int rows = 0;
  std::unique_ptr<Source> shared;
  Source* source = nullptr;
  Output output;
  RowTarget target;
  bool alphaSeen = false;
  Status status = Status::Ok;
  bool hasReason = false;
  char reason[256] = "";
};

struct Bands {
  const Header& header;
  std::size_t stride;
  const Palette& palette;
  const OutputPlan& plan;
  bool wide;
  bool bgra;
  bool fileAlpha;
  std::size_t pieceBytes;
  Band* bands;
  // A run-length stream, and where each band starts in it; null for uncompressed rows.
  const std::uint8_t* stream = nullptr;
  std::size_t streamSize = 0;
  const RleStart* starts = nullptr;

  void operator()(unsigned i) const {
    Band& b = bands[i];
    // The reason of a failure is the thread's own; it is taken along with the status.
    ClearReason();
    OutputPlan s = plan;
    s.first = plan.first + static_cast<std::ptrdiff_t>(b.first) * plan.step;
    s.height = b.rows;
    b.status = b.output.Prepare(s, nullptr, wide, false, bgra);
    if (b.status == Status::Ok) {
      b.output.Bind(b.target);
      b.target.width = plan.width;
      b.target.height = b.rows;
      b.target.fileAlpha = fileAlpha;
      b.target.alphaSeen = &b.alphaSeen;
      const std::uint64_t offset = header.dataOffset + std::uint64_t{stride} * static_cast<std::uint64_t>(b.first);
      b.status = stream != nullptr
                     ? DecodeRleBand(header, stream, streamSize, palette, b.target, b.first, plan.height, starts[i])
                     : DecodeUncompressed(header, *b.source, offset, stride, palette, b.target, pieceBytes);
    }
    NonTemporalFence();
    b.hasReason = b.status != Status::Ok && HasReason();
    if (b.hasReason) std::snprintf(b.reason, sizeof b.reason, "%s", Reason());
  }
};

// Shares the rows out as evenly as they go: the first `height % count` bands take one more.
void ShareRows(Band* bands, unsigned count, int height) {
  const int base = height / static_cast<int>(count), more = height % static_cast<int>(count);
  for (unsigned i = 0, row = 0; i < count; ++i) {
    bands[i].first = static_cast<int>(row);
    bands[i].rows = base + (static_cast<int>(i) < more ? 1 : 0);
    row += static_cast<unsigned>(bands[i].rows);
  }
}

Status RunBands(Bands job, unsigned count, unsigned threads) {
  Band* bands = job.bands;
  RunJobs(count, threads, job);

  // One thread stops at its first failure: the first band's in row order.
  ClearReason();
  for (unsigned i = 0; i < count; ++i) {
    const Band& b = bands[i];
    if (b.status == Status::Ok) continue;
    return b.hasReason ? Fail(b.status, "%s", b.reason) : b.status;
  }

  // Alpha that counts once it is not 0 in some pixel: a band that met none decoded
  // its rows as opaque, while one thread, having met one before or after them, gives
  // every pixel of theirs alpha 0 (their alpha as stored). A band that met one
  // itself made the pixels before it transparent, as one thread does.
  bool any = false;
  for (unsigned i = 0; i < count; ++i) any = any || bands[i].alphaSeen;
  if (any)
    for (unsigned i = 0; i < count; ++i)
      if (!bands[i].alphaSeen) MakeTransparent(bands[i].target, bands[i].rows, 0);
  return Status::Ok;
}

// Run-length bands are shorter than one a thread: how much work a row holds varies
// with the picture, and threads that finish early take the bands left.
constexpr unsigned kRleBandsPerThread = 2;

unsigned BandCount(unsigned threads, int height) {
  return std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(height)));
}

}  // namespace

Status DecodeBands(const Header& header, Source& source, std::size_t stride, const Palette& palette,
                   const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                   std::size_t pieceBytes) noexcept {
  const int height = plan.height;
  unsigned count = BandCount(threads, height);
  std::unique_ptr<Band[]> bands(new (std::nothrow) Band[count]);
  if (!bands) count = 1, bands.reset(new (std::nothrow) Band[1]);
  if (!bands) return Fail(Status::OutOfMemory, "no memory to decode %d rows", height);
  // The first band reads through the caller's source; a source that cannot be
  // shared (a stream) leaves fewer bands.
  bands[0].source = &source;
  for (unsigned i = 1; i < count; ++i) {
    bands[i].shared = source.Share();
    if (!bands[i].shared) {
      count = i;
      break;
    }
    bands[i].source = bands[i].shared.get();
  }
  ShareRows(bands.get(), count, height);
  const Bands job{header, stride, palette, plan, wide, bgra, fileAlpha, std::min(pieceBytes, kBandPieceBytes),
                  bands.get()};
  return RunBands(job, count, count);
}

bool DecodeRleBands(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                    const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                    Status& status) noexcept {
  const int height = plan.height;
  if (threads < 2) return false;
  const unsigned count = BandCount(threads * kRleBandsPerThread, height);
  std::unique_ptr<Band[]> bands(new (std::nothrow) Band[count]);
  std::unique_ptr<int[]> firsts(new (std::nothrow) int[count]);
  std::unique_ptr<RleStart[]> starts(new (std::nothrow) RleStart[count]);
  if (!bands || !firsts || !starts) return false;
  ShareRows(bands.get(), count, height);
  for (unsigned i = 0; i < count; ++i) firsts[i] = bands[i].first;
  if (!FindRleStarts(header, stream, size, plan.width, height, firsts.get(), static_cast<int>(count), starts.get()))
    return false;
  Bands job{header, 0, palette, plan, wide, bgra, fileAlpha, 0, bands.get()};
  job.stream = stream;
  job.streamSize = size;
  job.starts = starts.get();
  status = RunBands(job, count, threads);
  return true;
}

}  // namespace orl::bmp
