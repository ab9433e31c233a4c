// The picture's description and its decode into a new NumPy array.
#include <cstring>
#include <string>

#include "native.h"

namespace orlpy {

namespace {

// A null pointer can't go to std::string's constructor, so text the library leaves null becomes an
// empty Python string.
std::string Text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// Samples a pixel. RGBA8, BGRA8 and RGBA16 all reach the default: this counts samples, not bytes,
// and callers pick the 8 or 16 bit dtype themselves.
int Channels(orl_bmp_format format) {
  switch (format) {
    case ORL_BMP_RGB8:
    case ORL_BMP_BGR8: return 3;
    case ORL_BMP_GREY8:
    case ORL_BMP_INDEX8: return 1;
    default: return 4;
  }
}

}  // namespace

// Declaration order matters in this block, as in the others like it below. The GIL is let go
// before waiting for mutex_: a row decode holds mutex_ while TakeRow asks for the GIL, so a thread
// waiting here with the GIL would deadlock with it. On leaving, the lock goes first and the GIL is
// taken back after it, for the same reason.
py::dict Decoder::Info(int index) {
  orl_bmp_info info{};
  orl_bmp_status status;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_image_info(d_, index, &info);
  }
  // errorType_ is tested beside the status, so a Python exception kept during the call is reported
  // even when the library returns ORL_BMP_OK.
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
  py::dict out;
  out["width"] = info.width;
  out["height"] = info.height;
  out["top_down"] = info.top_down != 0;
  out["header_size"] = info.header_size;
  out["bit_count"] = info.bit_count;
  out["compression"] = info.compression;
  out["kind"] = Text(info.kind);
  out["palette_entries"] = info.palette_entries;
  out["masks"] = py::make_tuple(info.masks[0], info.masks[1], info.masks[2], info.masks[3]);
  out["has_alpha"] = info.has_alpha != 0;
  out["x_pixels_per_metre"] = info.x_pixels_per_metre;
  out["y_pixels_per_metre"] = info.y_pixels_per_metre;
  out["colour_space"] = info.colour_space;
  out["intent"] = info.intent;
  out["profile_size"] = info.profile_size;
  out["data_offset"] = info.data_offset;
  out["data_size"] = info.data_size;
  out["container"] = Text(info.container);
  out["images"] = info.images;
  out["hotspot"] = py::make_tuple(info.hotspot_x, info.hotspot_y);
  out["delay_ms"] = info.delay_ms;
  return out;
}

namespace {

orl_bmp_options OptionsOf(const DecodeRequest& request) {
  orl_bmp_options options;
  // Must come before the assignments: it fills the whole struct, and the fields a request doesn't
  // cover keep these defaults.
  orl_bmp_default_options(&options);
  options.format = request.format;
  options.alpha = request.alpha;
  options.image_index = request.image;
  options.threads = request.threads;
  options.max_pixels = request.maxPixels;
  options.colour = request.colour;
  // Set whatever the library's default: the array's first row is the picture's top.
  options.top_row_first = 1;
  return options;
}

}  // namespace

// Works in two locked steps, since the array between them needs the GIL: the first finds the
// picture's dimensions and byte size, the second decodes into the new array. Both use the same
// options, so the size asked for is that of the decode that follows.
py::array Decoder::Decode(const DecodeRequest& request) {
  const orl_bmp_options options = OptionsOf(request);
  orl_bmp_info info{};
  std::size_t bytes = 0;
  orl_bmp_status status;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_image_info(d_, request.image, &info);
    // The limit holds before the array is made: a header may claim any size.
    if (status == ORL_BMP_OK) status = orl_bmp_decoded_size(d_, &options, &bytes);
  }
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);

  const int channels = Channels(request.format);
  const bool wide = request.format == ORL_BMP_RGBA16;
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(info.height), static_cast<py::ssize_t>(info.width)};
  // One-channel formats get no channel axis: a 640 by 480 picture is (480, 640) as GREY8 but (480,
  // 640, 3) as RGB8.
  if (channels > 1) shape.push_back(channels);
  py::array pixels = NewArray(wide ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>(), shape);
  // The decode is told it may write this many bytes, so the array must hold exactly that: 3 by 2
  // pixels of RGB8 are 2 * 3 * 3 = 18. It also catches a format whose channels or sample width
  // here disagree with the library's.
  if (static_cast<std::size_t>(pixels.nbytes()) != bytes)
    Raise(ORL_BMP_INVALID_ARGUMENT, "the library's size of the picture, " + std::to_string(bytes) +
                                        " bytes, is not the array's " + std::to_string(pixels.nbytes()));
  // NewArray's rows follow each other without padding, hence the smallest stride; it is positive
  // because the top row comes first.
  const auto stride = static_cast<std::ptrdiff_t>(orl_bmp_min_stride(info.width, request.format));
  unsigned char spare = 0;  // an empty picture's block
  // With no bytes to write, the library still gets a real address, together with a length of 0.
  void* into = bytes == 0 ? &spare : pixels.mutable_data();
  {
    // No Python code has seen the array yet, so filling it without the GIL races with nobody.
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_decode(d_, &options, into, stride, bytes);
  }
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
  return pixels;
}

// Reads into a fixed block on the stack, then copies just the entries present into a (count, 4)
// array. A palette reported as 300 entries gives 256 rows; none gives an array of shape (0, 4).
py::array Decoder::Palette() {
  std::uint8_t rgba[256 * 4];
  std::uint32_t count = 0;
  orl_bmp_status status;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_palette(d_, rgba, 256, &count);
  }
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
  if (count > 256) count = 256;  // entries past 256 are not written: no index reaches them
  py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(count), py::ssize_t{4}});
  if (count > 0) std::memcpy(out.mutable_data(), rgba, std::size_t{count} * 4);
  return out;
}

// Asks twice: first with no buffer, to learn the size, then with a string of that size. No profile
// gives None, not empty bytes.
py::object Decoder::Profile() {
  std::size_t size = 0;
  orl_bmp_status status;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_profile(d_, nullptr, 0, &size);
  }
  if (status == ORL_BMP_OK && size == 0 && errorType_ == nullptr) return py::none();
  // Too small is the expected answer to the sizing call; any other status, even ORL_BMP_OK with a
  // size, is a failure here.
  if (status != ORL_BMP_BUFFER_TOO_SMALL || errorType_ != nullptr) Fail(status);
  std::string bytes(size, '\0');
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_profile(d_, bytes.data(), bytes.size(), &size);
  }
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
  bytes.resize(size);
  return py::bytes(bytes);
}

// What a row decode's calls share: the function to call and each row's array.
struct Decoder::RowCall {
  Decoder* self;
  // Borrowed from DecodeRows' caller, which keeps it alive until the decode returns.
  const py::object* row;
  py::dtype dtype;
  std::vector<py::ssize_t> shape;
  std::size_t bytes;
  // Set only when the callable asked to stop, which tells that apart from a stop caused by an
  // exception.
  bool stopped = false;
};

// The library calls this for a row while DecodeRows holds mutex_ and has let go of the GIL.
// Returning 0 goes on and 1 stops. No exception may leave it, as the caller is the C interface:
// each is turned into a Python error and kept for DecodeRows to raise.
int Decoder::TakeRow(void* user, std::int32_t y, const void* row) {
  auto* call = static_cast<RowCall*>(user);
  py::gil_scoped_acquire gil;
  // After a kept error no more rows reach the callable, so a later exception can't replace the
  // first.
  if (call->self->errorType_ != nullptr) return 1;
  try {
    // A new array and a copy for each row, so the callable may keep it after the library moves on.
    py::array pixels(call->dtype, call->shape);
    if (call->bytes > 0) std::memcpy(pixels.mutable_data(), row, call->bytes);
    // Judged by Python truth: a callable that returns None goes on, one that returns True stops.
    if (py::bool_((*call->row)(y, std::move(pixels)))) {
      call->stopped = true;
      return 1;
    }
    return 0;
  } catch (py::error_already_set& e) {
    // Each handler leaves a current Python error for KeepPythonError. The std::exception handler
    // has to be last, since the two pybind11 types derive from it.
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  call->self->KeepPythonError();
  return 1;
}

void Decoder::DecodeRows(const DecodeRequest& request, const py::object& row) {
  orl_bmp_info info{};
  orl_bmp_status status;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_read_image_info(d_, request.image, &info);
  }
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
  const int channels = Channels(request.format);
  // Values follow RowCall's field order. A row of 5 RGBA16 pixels has shape (5, 4) and 5 * 4 * 2 =
  // 40 bytes; a grey row is just (5).
  RowCall call{this, &row,
               request.format == ORL_BMP_RGBA16 ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>(),
               {static_cast<py::ssize_t>(info.width)},
               orl_bmp_min_stride(info.width, request.format)};
  if (channels > 1) call.shape.push_back(channels);

  const orl_bmp_options options = OptionsOf(request);
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    status = orl_bmp_decode_rows(d_, &options, &Decoder::TakeRow, &call);
  }
  // A stop the callable asked for counts as success, unless a Python error was kept as well.
  if (status == ORL_BMP_STOPPED && call.stopped && errorType_ == nullptr) return;
  if (status != ORL_BMP_OK || errorType_ != nullptr) Fail(status);
}

}  // namespace orlpy
