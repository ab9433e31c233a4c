#pragma once

// The last stage of a decode: the RGBA8 rows the decoders make become the caller's
// pixel format, with the caller's alpha, in the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <orlevane/bmp.h>

#include "decode/palette.h"
#include "decode/row_target.h"

namespace orl::bmp {

class IconMask;
class ProfileTransform;

// Where the caller wants the picture: stored row r goes to first + r * step.
struct OutputPlan {
  PixelFormat format = PixelFormat::Rgba8;
  Alpha alpha = Alpha::Opaque;
  std::uint8_t* first = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0;
  int height = 0;
  bool hugePages = true;
  // The picture is larger than the caches: the rows are written with non-temporal
  // stores (StoresNonTemporal).
  bool nonTemporal = false;
  // The decoders write each row into a row of the stage's own, which has room for
  // kRowSlack bytes past its end, and the stage copies it out (run-length rows).
  bool stageRows = false;
  // Those rows are of palette entries (RLE8, RLE4): the decoder can make them in the
  // caller's format.
  bool paletteRuns = false;
  // Row mode: each row, once converted, is handed to `sink` (picture row y: the top
  // row is 0, and the file stores the rows top row first when `topDown`) and not
  // kept; `first` is one row of the caller's format that every row is converted
  // into (step 0).
  RowFn sink = nullptr;
  void* user = nullptr;
  bool topDown = false;
};

// Pictures of this many bytes in the caller's format, or more, are written with
// non-temporal stores: the caches could not hold them in any case, and such stores
// do not first read the lines they fill (a test may lower it: SetNonTemporalBytes).
inline constexpr std::uint64_t kNonTemporalBytes = std::uint64_t{16} << 20;
bool StoresNonTemporal(std::uint64_t bytes);

class Output {
 public:
  // `profile`: applied to each row as it is completed (null: none). `wide`: the
  // decoders give RGBA16 rows (an RGBA16 picture whose channels pass 8 bits).
  // `deferred`: the profile is known only after the pixels; the rows wait for
  // Finish. Fails only when a block cannot be had.
  // `bgra`: the decoders can write BGRA8 rows themselves.
  Status Prepare(const OutputPlan& plan, const ProfileTransform* profile, bool wide, bool deferred, bool bgra);
  // Whether the decoders are to write BGRA8 rows (the palette given in that order).
  bool Bgra() const { return bgra_; }
  // An icon's AND mask, applied to each row before it is converted; set before Bind.
  void SetMask(const IconMask* mask) {
    mask_ = mask;
    if (mask != nullptr) direct_ = false;
  }
  // Points the decoders at the rows they write.
  void Bind(RowTarget& target);

  void RowDone(int r);
  // Pixels [0, x) of stored row r are complete: those not yet converted are.
  void RowPiece(int r, int x);
  // The rows before stored row r, and the first x pixels of row r, turn out to be
  // transparent: alpha 0 (and colour 0 once premultiplied).
  void Transparent(int r, int x);
  // After a deferred decode: the profile (may be null), then the conversion, for
  // every row. For a palette picture, `palette` holds the entries as decoded and
  // `converted` them through the profile: each pixel takes its entry's conversion.
  // `rows`: how many of the rows are complete (after a failure, fewer than all).
  void Finish(const ProfileTransform* profile, const Palette* palette, const Palette* converted, int rows);
  // Row mode: the sink asked for no more rows.
  bool Stopped() const { return stopped_; }
  const bool* StopFlag() const { return &stopped_; }

 private:
  std::uint8_t* OutRow(int r) const { return plan_.first + static_cast<std::ptrdiff_t>(r) * plan_.step; }
  std::uint8_t* StagedRow(int r) const;
  // Converts pixels [from, to) of the staged row of stored row r.
  void Convert(std::uint8_t* staged, int r, std::size_t from, std::size_t to);
  // Row mode: hands the converted stored row r to the sink.
  void Deliver(int r);

  OutputPlan plan_;
  const ProfileTransform* profile_ = nullptr;
  const IconMask* mask_ = nullptr;
  bool direct_ = false;  // the RGBA8 rows are the result
  bool wide_ = false;
  bool deferred_ = false;
  bool bgra_ = false;
  bool inPlace_ = false;  // rows are staged in the caller's rows
  bool nonTemporal_ = false;
  bool pieces_ = false;     // rows may be converted a piece at a time
  bool sends_ = false;     // the decoder sends its rows out itself
  bool passThrough_ = false;  // row mode: the staged rows are already in the caller's format
  bool stopped_ = false;
  std::size_t done_ = 0;   // pixels of the current row converted
  std::unique_ptr<std::uint8_t[]> block_;  // the scratch rows where they do not fit below
  std::uint8_t* scratch_ = nullptr;  // one row (two for run-length rows), or every row when deferred
  // Two rows of up to 4096 pixels need no allocation.
  alignas(64) std::uint8_t local_[2 * (16384 + kRowSlack)];
};

}  // namespace orl::bmp
