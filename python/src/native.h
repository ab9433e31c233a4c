// The extension module's parts: the decoder over a Python source, the encoder, and
// the failures raised as the package's exceptions (orlevane/_errors.py).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <orlevane/bmp_c.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orlpy {

namespace py = pybind11;

// Raises the package's exception for a failed status: error_for(status, message,
// filename) in orlevane._errors makes it. Needs the GIL.
[[noreturn]] void Raise(orl_bmp_status status, const std::string& message, const py::object& filename = py::none());

// What a decode is asked for; the Python side checked every value.
struct DecodeRequest {
  orl_bmp_format format = ORL_BMP_RGBA8;
  orl_bmp_alpha alpha = ORL_BMP_ALPHA_STRAIGHT;
  int image = -1;
  unsigned threads = 1;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;
  orl_bmp_colour colour = ORL_BMP_COLOUR_SRGB;
};

// One opened file and what its bytes come from: a path, a bytes-like object (kept
// exported, so that it is neither copied nor resized while it is read), or a binary
// file object read forward through its readinto or read method. Every call into the
// library runs with the GIL released; a stream's reads take it back for each call.
class Decoder {
 public:
  enum class Kind { Path, Buffer, Stream };
  Decoder(Kind kind, py::object source);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  py::dict Info(int index);
  py::array Decode(const DecodeRequest& request);
  // The palette entries of the entry the last decode named (the default one before
  // any): (n, 4) uint8, red, green, blue, 255; (0, 4) where the kind has none.
  py::array Palette();
  // The embedded profile's bytes as stored, or None.
  py::object Profile();
  // Decodes on this thread, calling `row(y, pixels)` with the GIL for each row in the
  // file's order (a new array each time); a true answer stops the decode.
  void DecodeRows(const DecodeRequest& request, const py::object& row);

 private:
  static std::size_t ReadStream(void* user, void* into, std::size_t n);
  struct RowCall;
  static int TakeRow(void* user, std::int32_t y, const void* row);
  std::size_t Read(void* into, std::size_t n);
  void KeepPythonError();
  [[noreturn]] void Fail(orl_bmp_status status);

  py::object source_;
  py::object readinto_, read_;
  Py_buffer view_{};
  bool hasView_ = false;
  orl_bmp_decoder* d_ = nullptr;
  std::mutex mutex_;
  // The exception a stream's method raised, raised again once the decode returns.
  PyObject* errorType_ = nullptr;
  PyObject* errorValue_ = nullptr;
  PyObject* errorTrace_ = nullptr;
};

// A new C-contiguous array whose memory may be a block freed by an earlier array
// (blocks.cpp).
py::array NewArray(const py::dtype& dtype, const std::vector<py::ssize_t>& shape);

// Encodes an array the Python side checked (orlevane/_write.py): to `path` when it
// is not None, else piece by piece to `write(bytes)` (the file's bytes in order;
// nothing the size of the file is held).
void Encode(const py::object& path, const py::array& pixels, orl_bmp_format format,
            const orl_bmp_encode_options& options, const py::object& write);

// One entry of an icon or cursor: an array the Python side checked, and its format,
// kind and hotspot.
struct IconPicture {
  py::array pixels;
  orl_bmp_format format;
  orl_bmp_entry_kind kind;
  std::int32_t hotspotX, hotspotY;
};

// Encodes an icon or cursor (icon.cpp): to `path` when it is not None, else to a
// bytes object returned.
py::object EncodeIcon(const py::object& path, const std::vector<IconPicture>& pictures, bool cursor);

}  // namespace orlpy
