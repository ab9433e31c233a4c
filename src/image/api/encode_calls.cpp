// The encode functions of the C++ interface: to a writer, to memory, to a file, and
// the reason of the calling thread's last failed encode.
#include <orlevane/bmp.h>

#include <memory>
#include <new>
#include <vector>

#include "common/reason.h"
#include "encode/encoder.h"
#include "encode/message.h"
#include "encode/temporary_file.h"

namespace orl::bmp {
namespace {

// The caller's writer, whatever the file's size.
struct Given final : WriterOpener {
  // Held by reference: the writer stays the caller's, and a Given lives no longer than the encode
  // call that makes it.
  Writer& writer;
  explicit Given(Writer& w) : writer(w) {}
  Writer* Open(std::uint64_t) noexcept override { return &writer; }
};

// Encodes into a vector sized once: Prepare comes first because FileSize is asked for straight
// after it, and Write then fills exactly that many bytes. The work is done in a local vector, so
// any failure leaves `out` as it was.
Status ToVector(std::vector<std::uint8_t>& out, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                std::int32_t height, PixelFormat format, const EncodeOptions& options,
                const GivenPalette* given) noexcept {
  // Allocated with nothrow because these functions are noexcept: a thrown bad_alloc would end the
  // program instead of becoming a status.
  auto encoder = std::unique_ptr<Encoder>(new (std::nothrow) Encoder);
  if (!encoder) return Fail(Status::OutOfMemory, "no memory for the encoder");
  if (Status s = encoder->Prepare(pixels, stride, width, height, format, options, given); s != Status::Ok) return s;
  std::vector<std::uint8_t> bytes;
  // resize has no form that does not throw, so its exception is caught here and turned into
  // OutOfMemory.
  try {
    bytes.resize(static_cast<std::size_t>(encoder->FileSize()));
  } catch (...) {
    return Fail(Status::OutOfMemory, "no memory for a file of %llu bytes",
                static_cast<unsigned long long>(encoder->FileSize()));
  }
  Sink sink(bytes.data(), bytes.size());
  if (Status s = encoder->Write(sink); s != Status::Ok) return s;
  // The caller's old contents move into the local vector and are freed on return.
  out.swap(bytes);
  return Status::Ok;
}

// Writes under a temporary name and gives the file its own name only through Commit, once the
// encode has succeeded. A null or empty name is refused before a TemporaryFile exists.
Status ToFile(const char* filenameUtf8, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
              std::int32_t height, PixelFormat format, const EncodeOptions& options, const GivenPalette* given) noexcept {
  if (filenameUtf8 == nullptr || *filenameUtf8 == '\0') return Fail(Status::InvalidArgument, "no file name");
  TemporaryFile file(filenameUtf8);
  // The temporary file takes the place that Given has for a caller's writer: EncodeWith receives
  // an opener, not a writer that is already open.
  const Status s = EncodeWith(file, pixels, stride, width, height, format, options, given);
  if (s != Status::Ok) return s;  // the temporary file, if made, goes with `file`
  return file.Commit() ? Status::Ok : Status::WriteFailed;
}

}  // namespace

Status Encode(Writer& out, const void* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
              PixelFormat format, const EncodeOptions& options) noexcept {
  // Every encode function here begins with StartEncode and passes its status through FinishEncode,
  // early refusals included, so that EncodeMessage answers for the latest call. A new entry point
  // must keep both.
  StartEncode();
  Given given(out);
  return FinishEncode(EncodeWith(given, pixels, stride, width, height, format, options));
}

Status EncodeMemory(std::vector<std::uint8_t>& out, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                    std::int32_t height, PixelFormat format, const EncodeOptions& options) noexcept {
  StartEncode();
  // The null last argument means that no palette comes from the caller; the indexed forms pass
  // one.
  return FinishEncode(ToVector(out, pixels, stride, width, height, format, options, nullptr));
}

Status EncodeFile(const char* filenameUtf8, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                  std::int32_t height, PixelFormat format, const EncodeOptions& options) noexcept {
  StartEncode();
  return FinishEncode(ToFile(filenameUtf8, pixels, stride, width, height, format, options, nullptr));
}

// Indices with the caller's palette.
Status EncodeIndexed(Writer& out, const void* indices, std::ptrdiff_t stride, std::int32_t width,
                     std::int32_t height, const std::uint8_t* paletteRgba, std::uint32_t count,
                     const EncodeOptions& options) noexcept {
  StartEncode();
  Given given(out);
  // Made on the stack for this call, so the caller's palette has to stay valid only until the
  // function returns.
  const GivenPalette palette{paletteRgba, count};
  return FinishEncode(EncodeWith(given, indices, stride, width, height, PixelFormat::Index8, options, &palette));
}

Status EncodeIndexedMemory(std::vector<std::uint8_t>& out, const void* indices, std::ptrdiff_t stride,
                           std::int32_t width, std::int32_t height, const std::uint8_t* paletteRgba,
                           std::uint32_t count, const EncodeOptions& options) noexcept {
  StartEncode();
  const GivenPalette given{paletteRgba, count};
  // Indexed input takes the same path as other pixels; the fixed Index8 format and the palette are
  // all that differ.
  return FinishEncode(ToVector(out, indices, stride, width, height, PixelFormat::Index8, options, &given));
}

Status EncodeIndexedFile(const char* filenameUtf8, const void* indices, std::ptrdiff_t stride, std::int32_t width,
                         std::int32_t height, const std::uint8_t* paletteRgba, std::uint32_t count,
                         const EncodeOptions& options) noexcept {
  StartEncode();
  const GivenPalette given{paletteRgba, count};
  return FinishEncode(ToFile(filenameUtf8, indices, stride, width, height, PixelFormat::Index8, options, &given));
}

// Gives the reason kept for the calling thread, so it must be asked for on the thread that made
// the encode call.
const char* EncodeMessage() noexcept { return LastEncodeMessage(); }

}  // namespace orl::bmp
