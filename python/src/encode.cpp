// Encoding an array to a file or to a Python writer.
#include <exception>
#include <string>

#include "native.h"

namespace orlpy {

namespace {

// The encoder's pieces, each handed to a Python callable as bytes (the encoder
// reuses its buffer: the callable may keep what it is given) with the GIL taken for
// the call. The first exception it raises stops the encode and is raised again.
struct PythonWriter {
  const py::object& write;
  std::exception_ptr error;

  static std::size_t Take(void* user, const void* bytes, std::size_t n) {
    auto* self = static_cast<PythonWriter*>(user);
    py::gil_scoped_acquire gil;
    try {
      self->write(py::bytes(static_cast<const char*>(bytes), static_cast<py::ssize_t>(n)));
      return n;
    } catch (...) {
      self->error = std::current_exception();
      return 0;
    }
  }
};

}  // namespace

void Encode(const py::object& path, const py::array& pixels, orl_bmp_format format,
            const orl_bmp_encode_options& options, const py::object& write) {
  // The Python side hands over (h, w[, c]) arrays whose pixels are packed; rows may
  // be any distance apart, either way.
  if (pixels.ndim() < 2 || pixels.shape(0) > INT32_MAX || pixels.shape(1) > INT32_MAX)
    throw py::value_error("the picture must be (height, width[, channels]), each under 2**31");
  const auto height = static_cast<std::int32_t>(pixels.shape(0));
  const auto width = static_cast<std::int32_t>(pixels.shape(1));
  const std::size_t row = orl_bmp_min_stride(width, format);
  const std::size_t pixel = width == 0 ? 0 : row / static_cast<std::size_t>(width);
  if (pixels.strides(1) != static_cast<py::ssize_t>(pixel) ||
      (pixels.ndim() == 3 && pixels.strides(2) != static_cast<py::ssize_t>(pixels.itemsize())))
    throw py::value_error("the array's pixels must be packed");
  std::ptrdiff_t stride = pixels.strides(0);
  const auto* first = static_cast<const unsigned char*>(pixels.data());
  // A negative stride: the block's lowest address holds the picture's bottom row.
  const unsigned char* lowest = stride < 0 && height > 0 ? first + stride * (height - 1) : first;

  orl_bmp_status status;
  if (!path.is_none()) {
    const std::string name = path.cast<std::string>();
    {
      py::gil_scoped_release release;
      status = orl_bmp_encode_file(name.c_str(), lowest, stride, width, height, format, &options);
    }
    if (status != ORL_BMP_OK) Raise(status, orl_bmp_encode_message(), path);
    return;
  }
  PythonWriter writer{write, nullptr};
  {
    py::gil_scoped_release release;
    status = orl_bmp_encode_stream(&PythonWriter::Take, &writer, lowest, stride, width, height, format, &options);
  }
  if (writer.error) std::rethrow_exception(writer.error);
  if (status != ORL_BMP_OK) Raise(status, orl_bmp_encode_message());
}

}  // namespace orlpy
