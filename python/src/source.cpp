// Opening the decoder on a path, a bytes-like object or a file object, and reading
// a file object forward.
#include <cstring>
#include <limits>

#include "native.h"

namespace orlpy {

Decoder::Decoder(Kind kind, py::object source) : source_(std::move(source)) {
  switch (kind) {
    case Kind::Path: {
      // Bytes as os.fsencode gives them: what the system's open takes.
      const std::string name = source_.cast<std::string>();
      d_ = orl_bmp_open_file(name.c_str());
      break;
    }
    case Kind::Buffer:
      if (PyObject_GetBuffer(source_.ptr(), &view_, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        throw py::value_error("a bytes-like source must be one contiguous block of bytes");
      }
      hasView_ = true;
      d_ = orl_bmp_open_memory(view_.buf, static_cast<std::size_t>(view_.len));
      break;
    case Kind::Stream:
      if (py::hasattr(source_, "readinto")) {
        readinto_ = source_.attr("readinto");
      } else {
        read_ = source_.attr("read");
      }
      d_ = orl_bmp_open_stream(&Decoder::ReadStream, this);
      break;
  }
  if (d_ == nullptr) throw std::bad_alloc();
}

Decoder::~Decoder() {
  orl_bmp_close(d_);
  if (hasView_) PyBuffer_Release(&view_);
  Py_XDECREF(errorType_);
  Py_XDECREF(errorValue_);
  Py_XDECREF(errorTrace_);
}

std::size_t Decoder::ReadStream(void* user, void* into, std::size_t n) {
  auto* self = static_cast<Decoder*>(user);
  py::gil_scoped_acquire gil;
  // After one failure the stream is not read again.
  if (self->errorType_ != nullptr) return ORL_BMP_READ_ERROR;
  try {
    return self->Read(into, n);
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_TypeError, e.what());
  }
  // The decoder stops as for a source that failed; the exception is raised again
  // once it returns.
  self->KeepPythonError();
  return ORL_BMP_READ_ERROR;
}

std::size_t Decoder::Read(void* into, std::size_t n) {
  const std::size_t asked = n < std::size_t{1} << 30 ? n : std::size_t{1} << 30;
  if (readinto_) {
    // The file object writes straight into the decoder's buffer, through a view
    // released before the call returns (the object may not keep it).
    py::object view = py::reinterpret_steal<py::object>(
        PyMemoryView_FromMemory(static_cast<char*>(into), static_cast<Py_ssize_t>(asked), PyBUF_WRITE));
    if (!view) throw py::error_already_set();
    const py::object got = readinto_(view);
    view.attr("release")();
    if (got.is_none()) throw py::value_error("the file object has no data now (a non-blocking stream)");
    const auto count = got.cast<long long>();
    if (count < 0 || static_cast<unsigned long long>(count) > asked)
      throw py::value_error("the file object's readinto returned " + std::to_string(count) + " for a buffer of " +
                            std::to_string(asked) + " bytes");
    return static_cast<std::size_t>(count);
  }
  const py::object got = read_(asked);
  if (got.is_none()) throw py::value_error("the file object has no data now (a non-blocking stream)");
  Py_buffer bytes;
  if (PyObject_GetBuffer(got.ptr(), &bytes, PyBUF_SIMPLE) != 0)
    throw py::type_error("the file object's read returned no bytes: open it in binary mode");
  const auto count = static_cast<std::size_t>(bytes.len);
  if (count <= asked) std::memcpy(into, bytes.buf, count);
  PyBuffer_Release(&bytes);
  if (count > asked)
    throw py::value_error("the file object's read returned " + std::to_string(count) + " bytes for " +
                          std::to_string(asked));
  return count;
}

void Decoder::KeepPythonError() { PyErr_Fetch(&errorType_, &errorValue_, &errorTrace_); }

void Decoder::Fail(orl_bmp_status status) {
  if (errorType_ != nullptr) {
    PyErr_Restore(errorType_, errorValue_, errorTrace_);
    errorType_ = errorValue_ = errorTrace_ = nullptr;
    throw py::error_already_set();
  }
  Raise(status, orl_bmp_message(d_), readinto_ || read_ || hasView_ ? py::none() : source_);
}

}  // namespace orlpy
